// Fuzzes the NAL unit search, the parameter-set extraction and the packetizers: the first byte
// picks the packet capacity, so small capacities around the fragment headers are reached.
#include <stdint.h>
#include <stdio.h>

#include <vector>

#include "codec_data.h"
#include "fuzz_quiet.h"
#include "rtp_enc.h"

// Extracts parameter sets and writes SDP for both codecs, then walks the input NAL unit by NAL
// unit and packetizes each with the codec chosen by the second byte's low bit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 65536)
        return 0;
    // Ranges from 1 (byte 0) to 1531 (byte 255).
    int cap = 1 + data[0] * 6;
    bool h265 = data[1] & 1;
    std::vector<uint8_t> in(data + 2, data + size);
    codec_data_h264 c4{};
    codec_data_h265 c5{};
    rtsp_codec_data_parse_from_frame_h264(in.data(), (int)in.size(), &c4);
    rtsp_codec_data_parse_from_frame_h265(in.data(), (int)in.size(), &c5);
    char sdp[512];
    rtsp_sdp_video_h264(96, 90000, &c4, sdp, sizeof(sdp));
    rtsp_sdp_video_h265(96, 90000, &c5, sdp, sizeof(sdp));

    const int count = 8;
    std::vector<std::vector<uint8_t>> bufs(count, std::vector<uint8_t>((size_t)cap));
    rtp_enc e{96, 0, 0, 90000, 0};
    const uint8_t* p = in.data();
    int left = (int)in.size();
    int nal_len = 0;
    while (const uint8_t* nal = rtsp_find_nalu(p, left, &nal_len)) {
        // A unit must be non-empty and lie within the bytes still left, or the advance below would
        // leave the input.
        if (nal < p || nal_len <= 0 || nal + nal_len > p + left)
            __builtin_trap();
        uint8_t* ptrs[count];
        int sizes[count];
        for (int i = 0; i < count; i++) {
            ptrs[i] = bufs[(size_t)i].data();
            // Set again for each unit, since the encoder replaces the capacities with packet
            // sizes.
            sizes[i] = cap;
        }
        int n = h265 ? rtp_enc_h265(&e, nal, nal_len, 0, ptrs, sizes, count)
                     : rtp_enc_h264(&e, nal, nal_len, 0, ptrs, sizes, count);
        for (int i = 0; i < n; i++) {
            if (sizes[i] > cap)
                __builtin_trap();
        }
        // Must come before p moves, because the distance is measured from the old p.
        left -= (int)(nal + nal_len - p);
        p = nal + nal_len;
    }
    return 0;
}
