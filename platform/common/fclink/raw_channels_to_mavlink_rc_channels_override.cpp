#include "fclink/raw_channels_to_mavlink_rc_channels_override.h"

#include <algorithm>

#include "fclink/RcChannels.h"

bool raw_channels_to_mavlink_rc_channels_override(const uint8_t* data, size_t size, uint8_t target_system,
                                                  uint8_t target_component,
                                                  mavlink_rc_channels_override_t& out) {
    if (size < kRawChannelsMinSize)
        return false;
    vornapp::RcChannelValues values{};
    size_t count = std::min<size_t>(size / 2, values.size());
    for (size_t i = 0; i < count; ++i)
        values[i] = uint16_t(data[2 * i] | data[2 * i + 1] << 8);
    out = mavlink_rc_channels_override_t{};
    out.target_system = target_system;
    out.target_component = target_component;
    vornapp::set_rc_channel_values(out, values);
    return true;
}
