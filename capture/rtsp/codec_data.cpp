// Parameter sets from byte streams, NAL unit search, Base64 and the SDP media sections.
#include "codec_data.h"

#include <stdio.h>
#include <string.h>

#include "rtsp_log.h"
#include "rtsp_text.h"

// Turns H.264 and H.265 byte streams into stored parameter sets, and those sets into the SDP text
// that describes a stream. The start code search finds NAL units, the parsers keep the parameter
// sets among them without their start codes, and the SDP writers put them out as Base64. The audio
// writers share one section layout and differ in the rtpmap name. Nothing is allocated: results go
// into the caller's structures and buffers, and the encoder returns NULL when its output would not
// fit.
char* rtsp_base64_encode(char* out, int out_size, const uint8_t* in, int in_len) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!out || in_len < 0 || in_len > 0x3FFFFFFE || (in_len > 0 && !in))
        return NULL;
    // Four characters per started group of three bytes, plus the terminator: 64 bytes need 66 / 3
    // * 4 + 1 = 89. The limit on in_len keeps this within 32 bits.
    long need = ((long)in_len + 2) / 3 * 4 + 1;
    if (need > out_size)
        return NULL;
    char* o = out;
    int i = 0;
    for (; i + 2 < in_len; i += 3) {
        uint32_t v = ((uint32_t)in[i] << 16) | ((uint32_t)in[i + 1] << 8) | in[i + 2];
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
    }
    // One leftover byte becomes two characters and "==", two become three characters and "=".
    if (i < in_len) {
        uint32_t v = (uint32_t)in[i] << 16;
        if (i + 1 < in_len)
            v |= (uint32_t)in[i + 1] << 8;
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = i + 1 < in_len ? alphabet[(v >> 6) & 63] : '=';
        *o++ = '=';
    }
    *o = 0;
    return out;
}

// Position of the first start code at or after data, and its length (3 or 4); -1 when none.
// Every start code ends in its 01 byte, so the earliest 01 preceded by two zero bytes gives it.
static int find_start_code(const uint8_t* data, int len, int* sc_len) {
    // Index 2 is the first place where a 01 can have two bytes before it, which also keeps the
    // look-back inside the buffer.
    int i = 2;
    while (i < len) {
        const uint8_t* one = (const uint8_t*)memchr(data + i, 1, (size_t)(len - i));
        if (!one)
            return -1;
        i = (int)(one - data);
        if (data[i - 1] == 0 && data[i - 2] == 0) {
            // A third zero belongs to the start code: 00 00 00 01 at the beginning has i = 3 and
            // gives position 0, length 4. The test on i guards the read of data[i - 3].
            if (i >= 3 && data[i - 3] == 0) {
                *sc_len = 4;
                return i - 3;
            }
            *sc_len = 3;
            return i - 2;
        }
        i++;
    }
    return -1;
}

// Returns the start code of the first unit, with nal_len running from there to the next start code
// or the end of the data. For 00 00 00 01 67 42 00 00 01 68 the body begins at 4, the next code is
// 2 further on, and nal_len is 6. nal_len may be null.
const uint8_t* rtsp_find_nalu(const uint8_t* data, int len, int* nal_len) {
    if (!data || len <= 0)
        return NULL;
    int sc_len = 0;
    int start = find_start_code(data, len, &sc_len);
    if (start < 0)
        return NULL;
    int body = start + sc_len;
    int next_len = 0;
    int next = find_start_code(data + body, len - body, &next_len);
    if (nal_len)
        *nal_len = next < 0 ? len - start : body + next - start;
    return data + start;
}

// Copies one parameter set (start code excluded), cut to the 64 bytes of its field.
static void store_set(uint8_t* dst, uint32_t* dst_len, const uint8_t* src, int len) {
    if (len > 64)
        len = 64;
    memcpy(dst, src, (size_t)len);
    *dst_len = (uint32_t)len;
}

// Walks the NAL units of a byte stream while a set is missing; returns how many sets were taken.
template <typename Store>
static int parse_sets(const uint8_t* data, int len, Store store, bool (*missing)(const void*),
                      const void* cd) {
    int taken = 0;
    const uint8_t* p = data;
    int left = len;
    // Checking before each unit ends the walk once the sets are complete, so the large slices
    // behind them are not searched.
    while (left > 3 && missing(cd)) {
        int nal_len = 0;
        const uint8_t* nal = rtsp_find_nalu(p, left, &nal_len);
        if (!nal)
            break;
        // Only a three-byte start code has its 01 at index 2.
        int sc = nal[2] == 1 ? 3 : 4;
        // An empty unit is skipped here, so store can read the header byte nal[0].
        if (nal_len > sc && store(nal + sc, nal_len - sc))
            taken++;
        left -= (int)(nal + nal_len - p);
        p = nal + nal_len;
    }
    return taken;
}

// A length of zero marks a set as absent, so cd must have its lengths initialised before parsing.
static bool h264_missing(const void* p) {
    const codec_data_h264* cd = (const codec_data_h264*)p;
    return cd->sps_len == 0 || cd->pps_len == 0;
}

static bool h265_missing(const void* p) {
    const codec_data_h265* cd = (const codec_data_h265*)p;
    return cd->vps_len == 0 || cd->sps_len == 0 || cd->pps_len == 0;
}

// The result counts sets stored by this call, not those already in cd: when both lengths are
// nonzero on entry, nothing is read and the result is 0. To take new sets, clear the lengths
// first.
int rtsp_codec_data_parse_from_user_h264(const uint8_t* data, int len, codec_data_h264* cd) {
    if (!data || !cd)
        return 0;
    int taken = parse_sets(
        data, len,
        [cd](const uint8_t* nal, int n) {
            // The type is the low five bits of the header: 0x67 gives 7, an SPS, and 0x68 gives 8,
            // a PPS.
            int type = nal[0] & 0x1f;
            if (type == 7) {
                DBG("sps %d", n);
                store_set(cd->sps, &cd->sps_len, nal, n);
            } else if (type == 8) {
                DBG("pps %d", n);
                store_set(cd->pps, &cd->pps_len, nal, n);
            } else {
                return false;
            }
            return true;
        },
        h264_missing, cd);
    return taken > 1 ? 1 : 0;
}

int rtsp_codec_data_parse_from_user_h265(const uint8_t* data, int len, codec_data_h265* cd) {
    if (!data || !cd)
        return 0;
    int taken = parse_sets(
        data, len,
        [cd](const uint8_t* nal, int n) {
            // The type sits above the lowest bit of the first header byte: 0x40 gives 32, 0x42
            // gives 33 and 0x44 gives 34.
            int type = (nal[0] >> 1) & 0x3f;
            if (type == 32) {
                DBG("vps %d", n);
                store_set(cd->vps, &cd->vps_len, nal, n);
            } else if (type == 33) {
                DBG("sps %d", n);
                store_set(cd->sps, &cd->sps_len, nal, n);
            } else if (type == 34) {
                DBG("pps %d", n);
                store_set(cd->pps, &cd->pps_len, nal, n);
            } else {
                return false;
            }
            return true;
        },
        h265_missing, cd);
    return taken > 2 ? 1 : 0;
}

int rtsp_codec_data_parse_from_frame_h264(const uint8_t* frame, int len, codec_data_h264* cd) {
    return rtsp_codec_data_parse_from_user_h264(frame, len, cd);
}

int rtsp_codec_data_parse_from_frame_h265(const uint8_t* frame, int len, codec_data_h265* cd) {
    return rtsp_codec_data_parse_from_user_h265(frame, len, cd);
}

// Takes the bit rate as four bytes in the host's byte order. Null pointers or another length leave
// rate at 0, which the check below rejects before cd is written. Failure is -1 here, not 0 as in
// the video parsers.
int rtsp_codec_data_parse_from_user_g726(const uint8_t* data, int len, codec_data_g726* cd) {
    uint32_t rate = 0;
    if (data && cd && len == 4)
        memcpy(&rate, data, 4);
    if (rate != 16000 && rate != 24000 && rate != 32000 && rate != 40000) {
        ERR("bit rate invalid");
        return -1;
    }
    cd->bit_rate = rate;
    return 1;
}

namespace {

// The Base64 of a parameter set in the room left; nothing when it does not fit.
void put_base64(rtsp_text& t, const uint8_t* data, uint32_t n) {
    // Encodes straight into the tail of the text, so t.len has to be moved on by hand, using the
    // terminator the encoder wrote. On NULL nothing was written and t.len stays.
    if (rtsp_base64_encode(t.buf + t.len, t.size - t.len, data, (int)n))
        t.len += (int)strlen(t.buf + t.len);
}

int audio_section(int pt, const char* rtpmap, char* buf, int size) {
    if (!buf || size <= 0)
        return 0;
    rtsp_text t(buf, size);
    t.printf("m=audio 0 RTP/AVP %d\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:%d %s\r\n", pt, pt, rtpmap);
    return t.len;
}

}  // namespace

int rtsp_sdp_video_h264(int pt, int sample_rate, const codec_data_h264* cd, char* buf, int size) {
    if (!buf || size <= 0)
        return 0;
    rtsp_text t(buf, size);
    t.printf("m=video 0 RTP/AVP %d\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:%d H264/%d\r\n", pt, pt, sample_rate);
    // Both sets are needed for sprop-parameter-sets; otherwise the line carries only the
    // packetization mode and a receiver must find the sets in the stream.
    if (cd && cd->sps_len > 0 && cd->pps_len > 0) {
        t.printf("a=fmtp:%d packetization-mode=1;sprop-parameter-sets=", pt);
        put_base64(t, cd->sps, cd->sps_len);
        t.printf(",");
        put_base64(t, cd->pps, cd->pps_len);
        t.printf("\r\n");
    } else {
        t.printf("a=fmtp:%d packetization-mode=1\r\n", pt);
    }
    return t.len;
}

int rtsp_sdp_video_h265(int pt, int sample_rate, const codec_data_h265* cd, char* buf, int size) {
    if (!buf || size <= 0)
        return 0;
    rtsp_text t(buf, size);
    t.printf("m=video 0 RTP/AVP %d\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:%d H265/%d\r\n", pt, pt, sample_rate);
    // Unless all three sets are present there is no fmtp line at all.
    if (cd && cd->vps_len > 0 && cd->sps_len > 0 && cd->pps_len > 0) {
        t.printf("a=fmtp:%d sprop-vps=", pt);
        put_base64(t, cd->vps, cd->vps_len);
        t.printf(";sprop-sps=");
        put_base64(t, cd->sps, cd->sps_len);
        t.printf(";sprop-pps=");
        put_base64(t, cd->pps, cd->pps_len);
        t.printf("\r\n");
    }
    return t.len;
}

int rtsp_sdp_audio_pcma(int pt, int sample_rate, int channels, char* buf, int size) {
    char rtpmap[64];
    snprintf(rtpmap, sizeof(rtpmap), "PCMA/%d/%d", sample_rate, channels);
    return audio_section(pt, rtpmap, buf, size);
}

int rtsp_sdp_audio_pcmu(int pt, int sample_rate, int channels, char* buf, int size) {
    char rtpmap[64];
    snprintf(rtpmap, sizeof(rtpmap), "PCMU/%d/%d", sample_rate, channels);
    return audio_section(pt, rtpmap, buf, size);
}

int rtsp_sdp_audio_g726(int pt, int sample_rate, int channels, const codec_data_g726* cd, char* buf,
                        int size) {
    char rtpmap[64];
    // The rate in kbit/s is part of the encoding name: 24000 gives G726-24. A null cd or an unset
    // rate falls back to 32.
    int kbps = cd && cd->bit_rate ? (int)(cd->bit_rate / 1000) : 32;
    snprintf(rtpmap, sizeof(rtpmap), "G726-%d/%d/%d", kbps, sample_rate, channels);
    return audio_section(pt, rtpmap, buf, size);
}
