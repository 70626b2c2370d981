// The camera's video as RTP packets from the restreamer, one packet per sample, forwarded as
// received with the SSRC set to 42. Sample times come from the packets' timestamps (RtpClock).
// The receive waits at most kRecvTimeoutMs: without packets the source yields an empty sample due
// now, so a stopped restreamer neither holds the audio back nor the stream's stop.
#pragma once

#include <memory>
#include <string>

#include "RtpClock.h"
#include "StreamSource.h"
#include "vornapp/Socket.h"

class RtpStreamSource final : public StreamSource {
  public:
    static constexpr uint32_t kSsrc = 42;
    static constexpr int kRecvTimeoutMs = 20;
    static constexpr size_t kBufferSize = 2048;
    static constexpr uint64_t kSilenceUs = 1000000;

    // Listens on `address` when it is a loopback address (the restreamer runs on the unit),
    // on all addresses otherwise.
    RtpStreamSource(std::string address, uint16_t port, uint32_t clockRate = 90000);
    ~RtpStreamSource();

    void start() override;
    void stop() override;
    void readNextSample() override;
    uint64_t sampleTime() override { return sampleTime_; }
    uint64_t sampleDuration() override { return sampleDuration_; }
    Sample sampleData() override { return sample_; }

    uint16_t port() const { return socket_->port(); }

  private:
    void fail(const char* what, long result, bool timedOut);

    Sample sample_;
    std::unique_ptr<ServerUdp> socket_;
    uint64_t sampleDuration_ = 0;
    uint64_t sampleTime_ = 0;
    RtpClock clock_;
    uint64_t startUs_ = 0;
    uint64_t lastPacketUs_ = 0;
    bool failing_ = false;  // one log line per outage
    Sample buffer_;
};
