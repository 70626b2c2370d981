// CRSF telemetry to MAVLink 2 messages from the unit's own identity:
//   attitude (0x1E)         -> ATTITUDE (radians)
//   GPS (0x02)              -> GPS_RAW_INT
//   battery sensor (0x08)   -> SYS_STATUS (voltage, current, remaining)
//   link statistics (0x14)  -> RADIO_STATUS (link qualities scaled to 0..254)
//   RC channels (0x16)      -> RC_CHANNELS (microseconds, 16 channels)
// Other frame types, and frames too short for their type, produce nothing.
#pragma once

#include <cstdint>

#include "fclink/CrsfFrames.h"
#include "mavlink/all.h"

struct CrsfToMavlink {
    uint8_t systemId = 0;
    uint8_t componentId = 0;
    uint8_t sequence = 0;  // advances with every message produced

    // True when msg now holds a framed MAVLink message converted from frame.
    bool process(const crsf_header_s* frame, mavlink_message_t& msg);
};
