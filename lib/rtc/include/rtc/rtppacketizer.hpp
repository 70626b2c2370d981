// Wraps each outgoing payload into one RTP packet of the configuration.
#pragma once

#include "mediahandler.hpp"
#include "rtppacketizationconfig.hpp"

namespace rtc {

class RtpPacketizer : public MediaHandler {
  public:
    explicit RtpPacketizer(shared_ptr<RtpPacketizationConfig> rtpConfig);
    void outgoing(message_vector& messages, const message_callback& send) override;

    const shared_ptr<RtpPacketizationConfig> rtpConfig;
};

// Audio: one frame (an Opus packet, say) per RTP packet at the configuration's timestamp.
template <uint32_t DEFAULT_CLOCK_RATE>
class AudioRtpPacketizer final : public RtpPacketizer {
  public:
    inline static const uint32_t DefaultClockRate = DEFAULT_CLOCK_RATE;
    explicit AudioRtpPacketizer(shared_ptr<RtpPacketizationConfig> rtpConfig)
        : RtpPacketizer(std::move(rtpConfig)) {}
};

using OpusRtpPacketizer = AudioRtpPacketizer<48000>;

}  // namespace rtc
