// MAVLink 1 and 2 stream parser. Frames of every id in the standard common and ardupilotmega
// sets and the unit's dialect are checked (payload length range and checksum with the CRC
// extra); frames of other ids cannot be checked and are passed on unchanged, as MAVLink
// routers do. After a bad frame the parser resumes at the byte after its start byte, so a
// valid frame hidden behind noise is still found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "mavlink/all.h"

class MavlinkParser {
  public:
    using OnReady = std::function<void(const mavlink_message_t&)>;

    struct Stats {
        uint64_t messages = 0;      // frames handed to the callback
        uint64_t unknown = 0;       // of those, ids that could not be checked
        uint64_t badChecksum = 0;   // known ids whose checksum failed
        uint64_t badLength = 0;     // known ids with a payload length out of range
        uint64_t skippedBytes = 0;  // bytes outside any frame
    };

    explicit MavlinkParser(uint8_t channel);

    // The callback gets each complete frame; the message is valid during the call only.
    void setOnReadyCallback(OnReady callback) { onReady_ = std::move(callback); }
    void parse(const uint8_t* data, size_t length);

    uint8_t channel() const { return channel_; }
    const Stats& stats() const { return stats_; }

  private:
    // Length of the frame at p when enough bytes are there to tell, else 0.
    static size_t frameLength(const uint8_t* p, size_t available);
    bool accept(const uint8_t* p);
    void drain();

    uint8_t channel_;
    OnReady onReady_;
    Stats stats_;
    uint8_t buffer_[2 * MAVLINK_MAX_PACKET_LEN];
    size_t have_ = 0;
    mavlink_message_t msg_;
};
