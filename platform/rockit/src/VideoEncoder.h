// A software encoder behind an encoder channel: I420 in, one Annex B access unit out per frame.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace rockit {

struct EncoderConfig {
    bool h265 = false;
    int width = 0;
    int height = 0;
    int fps = 30;
    int gop = 30;
    int kbps = 0;
};

// An I420 picture; the planes belong to the caller.
struct I420Picture {
    const uint8_t* planes[3];
    int strides[3];
    uint64_t pts;  // microseconds
};

struct EncodedFrame {
    std::vector<uint8_t>* bytes;  // replaced by the access unit
    size_t len = 0;
    uint64_t pts = 0;
    bool keyFrame = false;
};

class VideoEncoder {
  public:
    virtual ~VideoEncoder() = default;
    // Encodes one picture; false on a codec error. out.len is 0 when the codec gave no frame.
    virtual bool encode(const I420Picture& in, EncodedFrame& out) = 0;
    // Changes the constant bit rate from the next frame on.
    virtual bool setBitrate(int kbps) = 0;
};

// Null when the codec refuses the configuration.
std::unique_ptr<VideoEncoder> make_x264_encoder(const EncoderConfig& config);
std::unique_ptr<VideoEncoder> make_x265_encoder(const EncoderConfig& config);

// Appends one NAL payload (start code included) to the access unit.
inline void append_nal(EncodedFrame& out, const uint8_t* payload, size_t n) {
    if (out.bytes->size() < out.len + n)
        out.bytes->resize(out.len + n);
    std::copy(payload, payload + n, out.bytes->data() + out.len);
    out.len += n;
}

}  // namespace rockit
