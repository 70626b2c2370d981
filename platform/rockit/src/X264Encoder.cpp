// H.264 Main profile on libx264: zero latency, constant bit rate, fixed GOP of IDR frames.
#include <cstdint>

#include <x264.h>

#include "VideoEncoder.h"

namespace rockit {

namespace {

class X264Encoder : public VideoEncoder {
  public:
    ~X264Encoder() override {
        if (encoder_ != nullptr)
            x264_encoder_close(encoder_);
    }

    bool open(const EncoderConfig& config) {
        if (x264_param_default_preset(&param_, "superfast", "zerolatency") < 0)
            return false;
        param_.i_log_level = X264_LOG_ERROR;
        param_.i_width = config.width;
        param_.i_height = config.height;
        param_.i_csp = X264_CSP_I420;
        param_.i_fps_num = static_cast<uint32_t>(config.fps);
        param_.i_fps_den = 1;
        // Rate control by the nominal frame rate: timestamp-driven control would hold every frame
        // back until the next one arrives. Time stamps pass through unchanged.
        param_.b_vfr_input = 0;
        param_.i_bframe = 0;
        param_.rc.i_lookahead = 0;
        param_.i_keyint_max = config.gop;
        param_.i_keyint_min = config.gop;
        param_.i_scenecut_threshold = 0;
        param_.b_repeat_headers = 1;
        param_.b_annexb = 1;
        set_rate(config.kbps);
        if (x264_param_apply_profile(&param_, "main") < 0)
            return false;
        encoder_ = x264_encoder_open(&param_);
        return encoder_ != nullptr;
    }

    bool encode(const I420Picture& in, EncodedFrame& out) override {
        x264_picture_t pic;
        x264_picture_init(&pic);
        pic.img.i_csp = X264_CSP_I420;
        pic.img.i_plane = 3;
        for (int i = 0; i < 3; ++i) {
            pic.img.plane[i] = const_cast<uint8_t*>(in.planes[i]);
            pic.img.i_stride[i] = in.strides[i];
        }
        pic.i_pts = static_cast<int64_t>(in.pts);
        x264_picture_t pic_out;
        x264_nal_t* nals = nullptr;
        int count = 0;
        out.len = 0;
        if (x264_encoder_encode(encoder_, &nals, &count, &pic, &pic_out) < 0)
            return false;
        for (int i = 0; i < count; ++i)
            append_nal(out, nals[i].p_payload, static_cast<size_t>(nals[i].i_payload));
        out.pts = static_cast<uint64_t>(pic_out.i_pts);
        out.keyFrame = pic_out.b_keyframe != 0;
        return true;
    }

    bool setBitrate(int kbps) override {
        set_rate(kbps);
        return x264_encoder_reconfig(encoder_, &param_) == 0;
    }

  private:
    // Constant bit rate: average rate = VBV maximum rate, one second of VBV buffer.
    void set_rate(int kbps) {
        param_.rc.i_rc_method = X264_RC_ABR;
        param_.rc.i_bitrate = kbps;
        param_.rc.i_vbv_max_bitrate = kbps;
        param_.rc.i_vbv_buffer_size = kbps;
    }

    x264_param_t param_{};
    x264_t* encoder_ = nullptr;
};

}  // namespace

std::unique_ptr<VideoEncoder> make_x264_encoder(const EncoderConfig& config) {
    auto encoder = std::make_unique<X264Encoder>();
    if (!encoder->open(config))
        return nullptr;
    return encoder;
}

}  // namespace rockit
