// The adaptive bit rate: the encoder follows the bandwidth that the streamer's bitrate record
// reports, within the configured minimum and maximum.
#pragma once

#include <cstdint>

#include "bitrate/BitrateInfo.h"

// The bit rate (kbit/s) for a record: the maximum when the record is not valid or reports at
// least the maximum (a negative figure counts as very large), else 90 % of the available
// bandwidth, never below the minimum nor above the maximum.
uint32_t abr_bitrate(const BitrateInfoData& info, uint32_t minKbps, uint32_t maxKbps);

// The listener's callback: reads the record under its file lock into info and sets the channel's
// bit rate by abr_bitrate. A short or unreadable record changes nothing.
void apply_abr_bitrate(int32_t channel, uint32_t minKbps, uint32_t maxKbps, BitrateInfoData& info);
