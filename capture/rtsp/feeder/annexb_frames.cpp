// Access units of an Annex-B stream: a unit starts at a parameter set, delimiter or SEI, or at
// the first slice of a picture, once the unit before it holds a picture slice.
#include "annexb_frames.h"

#include "codec_data.h"

// Walks the NAL units that rtsp_find_nalu locates and cuts the buffer into offset and size pairs,
// copying no payload. A per-codec test tells whether a NAL unit may open an access unit and
// whether it is a picture slice. The splitter cuts where an opener follows a slice, so parameter
// sets stay with the picture after them.
static bool starts_unit_h264(const uint8_t* nal, int len, bool* vcl) {
    int type = nal[0] & 0x1f;
    *vcl = type >= 1 && type <= 5;
    // Exp-Golomb codes zero as a single 1 bit, so the top bit after the NAL header answers this.
    if (*vcl)
        return len > 1 && (nal[1] & 0x80);  // first_mb_in_slice == 0
    return type == 6 || type == 7 || type == 8 || type == 9;
}

static bool starts_unit_h265(const uint8_t* nal, int len, bool* vcl) {
    int type = (nal[0] >> 1) & 0x3f;
    *vcl = type <= 31;
    if (*vcl)
        return len > 2 && (nal[2] & 0x80);  // first_slice_segment_in_pic_flag
    return (type >= 32 && type <= 35) || type == 39;
}

std::vector<annexb_frame> annexb_split_frames(const uint8_t* data, size_t len, int codec_id) {
    std::vector<annexb_frame> frames;
    const uint8_t* p = data;
    int left = (int)len;
    bool unit_has_vcl = false;
    size_t unit_start = 0;
    bool in_unit = false;
    for (;;) {
        int nal_len = 0;
        const uint8_t* nal = rtsp_find_nalu(p, left, &nal_len);
        if (!nal)
            break;
        // In 00 00 00 01 the third byte is 0, so a 1 there means the short form.
        int sc = nal[2] == 1 ? 3 : 4;
        const uint8_t* body = nal + sc;
        int body_len = nal_len - sc;
        bool vcl = false;
        bool starts = body_len > 0 && (codec_id == 1 ? starts_unit_h264(body, body_len, &vcl)
                                                     : starts_unit_h265(body, body_len, &vcl));
        size_t at = (size_t)(nal - data);
        // For SPS, PPS, IDR slice, P slice, only the P slice cuts: no slice precedes the others.
        if (in_unit && starts && unit_has_vcl) {
            frames.push_back({unit_start, at - unit_start});
            unit_start = at;
            unit_has_vcl = false;
        }
        if (!in_unit) {
            unit_start = at;
            in_unit = true;
        }
        unit_has_vcl = unit_has_vcl || vcl;
        left -= (int)(nal + nal_len - p);
        p = nal + nal_len;
    }
    if (in_unit)
        frames.push_back({unit_start, len - unit_start});
    return frames;
}
