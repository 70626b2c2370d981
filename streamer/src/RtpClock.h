// Places forwarded RTP packets on the stream's time line (microseconds since the stream started):
// a packet's time follows from its timestamp and the clock rate, counted from the first packet
// across 32-bit wrap-around. The first packet is placed at its arrival, so nothing waits at start,
// and a packet that comes earlier than its timestamp says moves the clock back to it, so that no
// packet waits after it arrived. When timestamps and arrivals drift apart by more than kMaxSkewUs
// (a restarted restreamer, a jump), the clock starts again from the packet's arrival.
#pragma once

#include <cstdint>

class RtpClock {
  public:
    static constexpr int64_t kMaxSkewUs = 200000;

    explicit RtpClock(uint32_t clockRate);

    // Forgets the first packet; the next one is placed at its arrival.
    void reset() { anchored_ = false; }
    // The time of a packet with this timestamp that arrived at `arrivalUs` on the time line.
    uint64_t sampleTime(uint32_t timestamp, uint64_t arrivalUs);
    uint32_t clockRate() const { return clockRate_; }

  private:
    const uint32_t clockRate_;
    bool anchored_ = false;
    uint32_t lastTimestamp_ = 0;
    int64_t ticks_ = 0;  // since the anchor
    int64_t anchorUs_ = 0;
};
