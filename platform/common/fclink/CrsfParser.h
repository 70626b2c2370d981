// CRSF stream parser: finds frames by address byte, size and CRC-8, and resynchronises after
// noise or a corrupted frame by resuming at the byte after the rejected frame start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "fclink/CrsfFrames.h"
#include "fclink/ScanBuffer.h"

class CrsfParser {
  public:
    // Gets each complete frame (header followed by payload and crc), valid during the call only.
    using OnReady = std::function<void(const crsf_header_s*)>;

    struct Stats {
        uint64_t frames = 0;
        uint64_t badCrc = 0;
        uint64_t skippedBytes = 0;
    };

    void setOnReadyCallback(OnReady callback) { onReady_ = std::move(callback); }
    void parse(const uint8_t* data, size_t length);
    const Stats& stats() const { return stats_; }

  private:
    // Delivers the frames at the front of the bytes; returns how many bytes it is done with.
    size_t scan(const uint8_t* bytes, size_t have);

    OnReady onReady_;
    Stats stats_;
    ScanBuffer<2 * CRSF_MAX_FRAME_SIZE> buffer_;
};
