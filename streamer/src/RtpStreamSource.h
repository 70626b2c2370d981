// The camera's video as RTP packets from the restreamer, one packet per sample, forwarded as
// received with the SSRC set to 42. Sample times come from the packets' timestamps (RtpClock).
// The receive waits at most kRecvTimeoutMs: without packets the source yields an empty sample due
// now, so a stopped restreamer neither holds the audio back nor the stream's stop. One receive
// takes every packet that has arrived (up to kBatch), so that a frame's packets are at hand
// together; the socket's buffer holds a few frames of a high bitrate, so a busy moment of the
// stream's thread loses no input.
#pragma once

#include <memory>
#include <string>

#include "RtpClock.h"
#include "StreamSource.h"
#include "network/Socket.h"

class RtpStreamSource final : public StreamSource {
  public:
    static constexpr uint32_t kSsrc = 42;
    static constexpr int kRecvTimeoutMs = 20;
    static constexpr size_t kBufferSize = 2048;
    static constexpr uint64_t kSilenceUs = 1000000;
    static constexpr size_t kBatch = 64;
    static constexpr int kReceiveBufferBytes = 4 << 20;

    // Listens on `address` when it is a loopback address (the restreamer runs on the unit),
    // on all addresses otherwise.
    RtpStreamSource(std::string address, uint16_t port, uint32_t clockRate = 90000);
    ~RtpStreamSource();

    void start() override;
    void stop() override;
    void readNextSample() override;
    bool nextSampleBuffered() override { return next_ < received_; }
    uint64_t sampleTime() override { return sampleTime_; }
    uint64_t sampleDuration() override { return sampleDuration_; }
    Sample sampleData() override { return sample_; }

    uint16_t port() const { return socket_->port(); }

  private:
    // The socket, with the one receive of several datagrams that ServerUdp lacks.
    class Socket final : public ServerUdp {
      public:
        using ServerUdp::ServerUdp;
        // recvmmsg into `count` buffers of `size` bytes, waiting for the first: datagrams, or
        // below 0 with errno set.
        int receiveBatch(std::byte* buffers, size_t size, size_t count, int* lengths);
        void setReceiveBuffer(int bytes);
    };

    void fail(const char* what, long result, bool timedOut);
    void take(const std::byte* packet, int length);

    Sample sample_;
    std::unique_ptr<Socket> socket_;
    uint64_t sampleDuration_ = 0;
    uint64_t sampleTime_ = 0;
    RtpClock clock_;
    uint64_t startUs_ = 0;
    uint64_t lastPacketUs_ = 0;
    bool failing_ = false;      // one log line per outage
    Sample buffer_;             // kBatch slots of kBufferSize bytes
    int lengths_[kBatch] = {};  // of the datagrams in the slots
    size_t received_ = 0;       // datagrams in the slots
    size_t next_ = 0;           // the next one to take
    uint64_t arrivalUs_ = 0;    // when they were received, on the stream's time line
};
