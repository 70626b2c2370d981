// The encoder channel of the camera program on the media platform's calls.
#pragma once

#include <cstdint>

// Creates the channel at a constant bit rate (kbit/s) and starts it receiving; 0 or the
// platform's error code.
int32_t venc_init(int32_t channel, uint32_t width, uint32_t height, uint32_t bufSize, uint32_t pixelFormat,
                  uint32_t codecType, uint32_t kbps);

// Changes the channel's constant bit rate (kbit/s); 0, or -1 with an error line on standard output.
int venc_set_bitrate(int32_t channel, uint32_t kbps);
