// A short suffix that tells units apart by their IMEI, for names such as the default Wi-Fi SSID.
#pragma once

#include <cstdint>

// A value in [0, 0xFFFF] (four hex digits): a 64-bit mix of the IMEI (the SplitMix64 finaliser),
// reduced to the range by Lemire's multiply-shift. Stable: a unit's names do not change.
int imei_suffix_lemire(uint64_t imei);
