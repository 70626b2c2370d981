// The 18 channel values of MAVLink's RC_CHANNELS and RC_CHANNELS_OVERRIDE records (chan1_raw to
// chan18_raw), as one array in channel order, so that converters copy channels in one place.
#pragma once

#include <array>
#include <cstdint>

namespace vornapp {

constexpr int kRcChannels = 18;
using RcChannelValues = std::array<uint16_t, kRcChannels>;

template <typename Record>
RcChannelValues rc_channel_values(const Record& r) {
    return {r.chan1_raw,  r.chan2_raw,  r.chan3_raw,  r.chan4_raw,  r.chan5_raw,  r.chan6_raw,
            r.chan7_raw,  r.chan8_raw,  r.chan9_raw,  r.chan10_raw, r.chan11_raw, r.chan12_raw,
            r.chan13_raw, r.chan14_raw, r.chan15_raw, r.chan16_raw, r.chan17_raw, r.chan18_raw};
}

template <typename Record>
void set_rc_channel_values(Record& r, const RcChannelValues& v) {
    r.chan1_raw = v[0];
    r.chan2_raw = v[1];
    r.chan3_raw = v[2];
    r.chan4_raw = v[3];
    r.chan5_raw = v[4];
    r.chan6_raw = v[5];
    r.chan7_raw = v[6];
    r.chan8_raw = v[7];
    r.chan9_raw = v[8];
    r.chan10_raw = v[9];
    r.chan11_raw = v[10];
    r.chan12_raw = v[11];
    r.chan13_raw = v[12];
    r.chan14_raw = v[13];
    r.chan15_raw = v[14];
    r.chan16_raw = v[15];
    r.chan17_raw = v[16];
    r.chan18_raw = v[17];
}

}  // namespace vornapp
