// Counts the packets sent and sends an RTCP sender report with SDES CNAME when asked to.
#pragma once

#include <atomic>

#include "mediahandler.hpp"
#include "rtppacketizationconfig.hpp"

namespace rtc {

class RtcpSrReporter final : public MediaHandler {
  public:
    explicit RtcpSrReporter(shared_ptr<RtpPacketizationConfig> rtpConfig);

    // The configuration's timestamp at the last report.
    uint32_t lastReportedTimestamp() const { return lastReportedTimestamp_; }
    // A report goes out after the next packet.
    void setNeedsToReport() { needsToReport_ = true; }

    void outgoing(message_vector& messages, const message_callback& send) override;

    const shared_ptr<RtpPacketizationConfig> rtpConfig;

  private:
    std::atomic<uint32_t> lastReportedTimestamp_{0};
    std::atomic<bool> needsToReport_{false};
    uint32_t packetCount_ = 0, payloadOctets_ = 0;
};

}  // namespace rtc
