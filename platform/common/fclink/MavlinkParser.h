// MAVLink 1 and 2 stream parser. Frames of every id in the standard common and ardupilotmega
// sets, the sets they include, and the unit's dialect are checked (payload length range and
// checksum with the CRC extra); frames of other ids cannot be checked and are passed on
// unchanged, as MAVLink routers do, but never in place of a good frame of a known id that
// starts inside them (a frame cut short inside its header reads as a frame of some other id).
// After a bad frame the parser resumes at the byte after its start byte, so a valid frame
// hidden behind noise is still found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "fclink/ScanBuffer.h"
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
    // What the bytes at p begin: no frame, too few bytes yet to tell, a frame of an id without
    // facts, a good frame, a known id with a wrong length or checksum, or (checkUnknown) an
    // unknown-id frame that a good frame starts inside.
    enum class At { NotStart, Partial, Unknown, Valid, BadLength, BadChecksum, Hiding };
    // Sets length (the whole frame's) once the header is there.
    static At examine(const uint8_t* p, size_t available, size_t& length);
    // For an unknown-id frame of length bytes: Unknown to pass it on, Hiding or Partial.
    static At checkUnknown(const uint8_t* p, size_t length, size_t available);
    // Delivers the frames at the front of the bytes; returns how many bytes it is done with.
    size_t scan(const uint8_t* bytes, size_t have);
    void deliver(const uint8_t* p, bool unknown);

    uint8_t channel_;
    OnReady onReady_;
    Stats stats_;
    // Room for a frame and for any frame that starts inside it.
    ScanBuffer<2 * MAVLINK_MAX_PACKET_LEN> buffer_;
    mavlink_message_t msg_;
};
