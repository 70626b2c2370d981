#include "fclink/mavlink_channels_to_crsf_channels.h"

#include <limits>

#include "fclink/RcChannels.h"

namespace {

constexpr uint16_t kMax = std::numeric_limits<uint16_t>::max();

// True when the override value commands a position (not ignore or release).
bool commands(uint16_t value, int channel) {
    if (channel < 8)
        return value != 0 && value != kMax;
    return value != 0 && value != kMax && value != kMax - 1;
}

}  // namespace

void mavlink_channels_to_crsf_channels(const mavlink_rc_channels_override_t& channels,
                                       crsf_channels_t_frame_s& frame, uint8_t address) {
    uint16_t values[CRSF_NUM_CHANNELS];
    bool hadFrame = frame.header.type == CRSF_FRAMETYPE_RC_CHANNELS_PACKED &&
                    frame.header.frame_size == sizeof(frame) - 2;
    if (hadFrame) {
        crsf_unpack_channels(frame.channels, values);
    } else {
        for (uint16_t& v : values)
            v = CRSF_CHANNEL_VALUE_MID;
    }
    const vornapp::RcChannelValues in = vornapp::rc_channel_values(channels);
    for (int i = 0; i < int(CRSF_NUM_CHANNELS); ++i) {
        if (commands(in[i], i))
            values[i] = crsf_us_to_ticks(in[i]);
    }
    frame.header.device_addr = address;
    frame.header.frame_size = sizeof(frame) - 2;
    frame.header.type = CRSF_FRAMETYPE_RC_CHANNELS_PACKED;
    crsf_pack_channels(values, frame.channels);
    crsf_finalize(reinterpret_cast<uint8_t*>(&frame));
}
