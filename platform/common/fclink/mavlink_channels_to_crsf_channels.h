// RC_CHANNELS_OVERRIDE to the 26-byte CRSF RC-channels frame (channels 1 to 16; CRSF carries
// no more). Values in microseconds become CRSF ticks, clamped to 172..1811 (988..2012 us).
// MAVLink's special values are not taken as positions: an "ignore" (UINT16_MAX for channels
// 1-8; 0 or UINT16_MAX for 9-18) or a "release" (0 for 1-8, UINT16_MAX - 1 for 9-18) keeps
// the value the frame already holds, since the CRSF line has no other source to hand a channel
// back to. Reusing one frame thus holds a channel's last commanded value; a frame that holds
// no RC-channels frame yet starts from the centre value on every channel.
#pragma once

#include <cstdint>

#include "fclink/CrsfFrames.h"
#include "mavlink/all.h"

void mavlink_channels_to_crsf_channels(const mavlink_rc_channels_override_t& channels,
                                       crsf_channels_t_frame_s& frame, uint8_t address);
