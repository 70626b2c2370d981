#include "RtpClock.h"

RtpClock::RtpClock(uint32_t clockRate) : clockRate_(clockRate > 0 ? clockRate : 90000) {}

uint64_t RtpClock::sampleTime(uint32_t timestamp, uint64_t arrivalUs) {
    if (anchored_) {
        // The signed difference takes wrap-around and slightly earlier timestamps (B-frames).
        ticks_ += static_cast<int32_t>(timestamp - lastTimestamp_);
        lastTimestamp_ = timestamp;
        int64_t time = static_cast<int64_t>(anchorUs_) + ticks_ * 1000000 / static_cast<int64_t>(clockRate_);
        int64_t skew = time - static_cast<int64_t>(arrivalUs);
        if (time >= 0 && skew <= kMaxSkewUs && skew >= -kMaxSkewUs)
            return static_cast<uint64_t>(time);
    }
    anchored_ = true;
    lastTimestamp_ = timestamp;
    ticks_ = 0;
    anchorUs_ = arrivalUs;
    return arrivalUs;
}
