// The 9-byte bitrate record that the streamer writes under the file lock and the camera program
// reads: packed, little-endian, unaligned.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct BitrateInfoData {
    uint8_t valid;      // 0 sends the encoder back to its maximum bitrate
    int32_t available;  // available bandwidth, kbit/s
    int32_t incoming;   // incoming bitrate, kbit/s
};
#pragma pack(pop)
static_assert(sizeof(BitrateInfoData) == 9, "the bitrate record is 9 bytes");
