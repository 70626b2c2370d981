#include "RtpClock.h"

RtpClock::RtpClock(uint32_t clockRate) : clockRate_(clockRate > 0 ? clockRate : 90000) {}

uint64_t RtpClock::sampleTime(uint32_t timestamp, uint64_t arrivalUs) {
    const auto arrival = static_cast<int64_t>(arrivalUs);
    if (anchored_) {
        // The signed difference takes wrap-around and slightly earlier timestamps (B-frames).
        ticks_ += static_cast<int32_t>(timestamp - lastTimestamp_);
        lastTimestamp_ = timestamp;
        int64_t time = anchorUs_ + ticks_ * 1000000 / static_cast<int64_t>(clockRate_);
        int64_t skew = time - arrival;
        if (time >= 0 && skew <= kMaxSkewUs && skew >= -kMaxSkewUs) {
            if (skew <= 0)
                return static_cast<uint64_t>(time);
            // Earlier than its timestamp says: the clock follows the earliest arrival, so a
            // received packet is never held back.
            anchorUs_ -= skew;
            return arrivalUs;
        }
    }
    anchored_ = true;
    lastTimestamp_ = timestamp;
    ticks_ = 0;
    anchorUs_ = arrival;
    return arrivalUs;
}
