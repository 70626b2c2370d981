// The 6-byte CRSF heartbeat frame (type 0x0B) that keeps a CRSF line alive between
// RC-channels frames.
#pragma once

#include <cstdint>

#include "fclink/CrsfFrames.h"

// Fills frame: sync byte, size 4, type, origin address (big-endian), crc.
void make_crsf_heartbeat(crsf_heartbeat_t_frame_s& frame, uint8_t origin);
