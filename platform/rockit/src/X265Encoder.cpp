// H.265 Main profile on libx265: zero latency, constant bit rate, closed GOP of IDR frames.
#include <x265.h>

#include "VideoEncoder.h"

namespace rockit {

namespace {

class X265Encoder : public VideoEncoder {
  public:
    ~X265Encoder() override {
        if (encoder_ != nullptr)
            x265_encoder_close(encoder_);
        if (picture_ != nullptr)
            x265_picture_free(picture_);
        if (param_ != nullptr)
            x265_param_free(param_);
    }

    bool open(const EncoderConfig& config) {
        param_ = x265_param_alloc();
        if (param_ == nullptr || x265_param_default_preset(param_, "ultrafast", "zerolatency") < 0)
            return false;
        param_->logLevel = X265_LOG_ERROR;
        param_->sourceWidth = config.width;
        param_->sourceHeight = config.height;
        param_->internalCsp = X265_CSP_I420;
        param_->fpsNum = static_cast<uint32_t>(config.fps);
        param_->fpsDenom = 1;
        param_->bframes = 0;
        param_->lookaheadDepth = 0;
        param_->keyframeMax = config.gop;
        param_->keyframeMin = config.gop;
        param_->scenecutThreshold = 0;
        param_->bOpenGOP = 0;
        param_->bRepeatHeaders = 1;
        param_->bAnnexB = 1;
        set_rate(config.kbps);
        if (x265_param_apply_profile(param_, "main") < 0)
            return false;
        encoder_ = x265_encoder_open(param_);
        if (encoder_ == nullptr)
            return false;
        picture_ = x265_picture_alloc();
        if (picture_ == nullptr)
            return false;
        x265_picture_init(param_, picture_);
        return true;
    }

    bool encode(const I420Picture& in, EncodedFrame& out) override {
        for (int i = 0; i < 3; ++i) {
            picture_->planes[i] = const_cast<uint8_t*>(in.planes[i]);
            picture_->stride[i] = in.strides[i];
        }
        picture_->pts = static_cast<int64_t>(in.pts);
        x265_picture pic_out;
        x265_picture_init(param_, &pic_out);
        x265_nal* nals = nullptr;
        uint32_t count = 0;
        out.len = 0;
        if (x265_encoder_encode(encoder_, &nals, &count, picture_, &pic_out) < 0)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            append_nal(out, nals[i].payload, nals[i].sizeBytes);
        out.pts = static_cast<uint64_t>(pic_out.pts);
        out.keyFrame = IS_X265_TYPE_I(pic_out.sliceType);
        return true;
    }

    // libx265 takes a rate-control change through x265_encoder_reconfig but keeps encoding at the
    // old rate, so the encoder is reopened at the new one: its next frame is an IDR with the
    // parameter sets, and the GOP counts from there.
    bool setBitrate(int kbps) override {
        set_rate(kbps);
        x265_encoder* next = x265_encoder_open(param_);
        if (next == nullptr)
            return false;
        x265_encoder_close(encoder_);
        encoder_ = next;
        return true;
    }

  private:
    void set_rate(int kbps) {
        param_->rc.rateControlMode = X265_RC_ABR;
        param_->rc.bitrate = kbps;
        param_->rc.vbvMaxBitrate = kbps;
        param_->rc.vbvBufferSize = kbps;
    }

    x265_param* param_ = nullptr;
    x265_picture* picture_ = nullptr;
    x265_encoder* encoder_ = nullptr;
};

}  // namespace

std::unique_ptr<VideoEncoder> make_x265_encoder(const EncoderConfig& config) {
    auto encoder = std::make_unique<X265Encoder>();
    if (!encoder->open(config))
        return nullptr;
    return encoder;
}

}  // namespace rockit

// libx265 3.5 keeps a few allocations of every encoder past x265_encoder_close (also in a bare
// open and close); LeakSanitizer is told so, for the programs that link this encoder.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}
