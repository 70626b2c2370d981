#include "vornapp/raw_channels_to_mavlink_rc_channels_override.h"

#include <algorithm>

bool raw_channels_to_mavlink_rc_channels_override(const uint8_t* data, size_t size, uint8_t target_system,
                                                  uint8_t target_component,
                                                  mavlink_rc_channels_override_t& out) {
    if (size < kRawChannelsMinSize)
        return false;
    uint16_t values[18] = {};
    size_t count = std::min<size_t>(size / 2, 18);
    for (size_t i = 0; i < count; ++i)
        values[i] = uint16_t(data[2 * i] | data[2 * i + 1] << 8);
    out = mavlink_rc_channels_override_t{};
    out.target_system = target_system;
    out.target_component = target_component;
    out.chan1_raw = values[0];
    out.chan2_raw = values[1];
    out.chan3_raw = values[2];
    out.chan4_raw = values[3];
    out.chan5_raw = values[4];
    out.chan6_raw = values[5];
    out.chan7_raw = values[6];
    out.chan8_raw = values[7];
    out.chan9_raw = values[8];
    out.chan10_raw = values[9];
    out.chan11_raw = values[10];
    out.chan12_raw = values[11];
    out.chan13_raw = values[12];
    out.chan14_raw = values[13];
    out.chan15_raw = values[14];
    out.chan16_raw = values[15];
    out.chan17_raw = values[16];
    out.chan18_raw = values[17];
    return true;
}
