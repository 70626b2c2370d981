// The raw RC-channels record that the streamer passes on from a viewer's "joystick" channel,
// turned into an RC_CHANNELS_OVERRIDE record.
//
// Record layout (little-endian, no header): channel n (1-based) is the unsigned 16-bit value
// at byte offset 2 * (n - 1), in microseconds, with MAVLink's meanings of 0 and UINT16_MAX
// kept. At least 20 bytes (channels 1 to 10) make a record; up to 36 bytes (18 channels) are
// read, further bytes and an odd last byte are ignored. Channels the record does not carry
// are left at 0, which RC_CHANNELS_OVERRIDE reads as "ignore" for channels 9 to 18.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mavlink/all.h"

constexpr size_t kRawChannelsMinSize = 20;

// False (and out untouched) for a record shorter than kRawChannelsMinSize.
bool raw_channels_to_mavlink_rc_channels_override(const uint8_t* data, size_t size, uint8_t target_system,
                                                  uint8_t target_component,
                                                  mavlink_rc_channels_override_t& out);
