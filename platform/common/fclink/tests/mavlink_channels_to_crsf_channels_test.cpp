// RC_CHANNELS_OVERRIDE to CRSF channels: scaling, clamping, ignore and release values.
#include <gtest/gtest.h>

#include <cstring>

#include "fclink/mavlink_channels_to_crsf_channels.h"

namespace {

mavlink_rc_channels_override_t all(uint16_t v) {
    mavlink_rc_channels_override_t o{};
    o.chan1_raw = o.chan2_raw = o.chan3_raw = o.chan4_raw = o.chan5_raw = o.chan6_raw = o.chan7_raw =
        o.chan8_raw = v;
    o.chan9_raw = o.chan10_raw = o.chan11_raw = o.chan12_raw = o.chan13_raw = o.chan14_raw = o.chan15_raw =
        o.chan16_raw = v;
    return o;
}

void unpack(const crsf_channels_t_frame_s& f, uint16_t (&v)[CRSF_NUM_CHANNELS]) {
    crsf_unpack_channels(f.channels, v);
}

TEST(mavlink_channels_to_crsf_channels, FrameLayoutAndScaling) {
    mavlink_rc_channels_override_t o = all(1500);
    o.chan1_raw = 1000;
    o.chan2_raw = 2000;
    o.chan3_raw = 3000;  // clamped
    o.chan4_raw = 500;   // clamped
    crsf_channels_t_frame_s f{};
    mavlink_channels_to_crsf_channels(o, f, CRSF_ADDRESS_FLIGHT_CONTROLLER);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&f);
    EXPECT_EQ(b[0], 0xC8);
    EXPECT_EQ(b[1], 24);
    EXPECT_EQ(b[2], 0x16);
    EXPECT_EQ(b[25], crsf_crc8(b + 2, 23));
    uint16_t v[CRSF_NUM_CHANNELS];
    unpack(f, v);
    EXPECT_EQ(v[0], 192);
    EXPECT_EQ(v[1], 1792);
    EXPECT_EQ(v[2], CRSF_CHANNEL_VALUE_MAX);
    EXPECT_EQ(v[3], CRSF_CHANNEL_VALUE_MIN);
    EXPECT_EQ(v[15], 992);
}

TEST(mavlink_channels_to_crsf_channels, IgnoreAndReleaseHoldTheLastValue) {
    crsf_channels_t_frame_s f{};
    mavlink_channels_to_crsf_channels(all(1200), f, CRSF_ADDRESS_CRSF_RECEIVER);
    EXPECT_EQ(f.header.device_addr, CRSF_ADDRESS_CRSF_RECEIVER);
    uint16_t held[CRSF_NUM_CHANNELS];
    unpack(f, held);

    mavlink_rc_channels_override_t o = all(1800);
    o.chan1_raw = UINT16_MAX;       // ignore (1-8)
    o.chan2_raw = 0;                // release (1-8)
    o.chan9_raw = 0;                // ignore (9-18)
    o.chan10_raw = UINT16_MAX;      // ignore (9-18)
    o.chan11_raw = UINT16_MAX - 1;  // release (9-18)
    mavlink_channels_to_crsf_channels(o, f, CRSF_ADDRESS_CRSF_RECEIVER);
    uint16_t v[CRSF_NUM_CHANNELS];
    unpack(f, v);
    for (int i : {0, 1, 8, 9, 10})
        EXPECT_EQ(v[i], held[i]) << i;
    EXPECT_EQ(v[2], crsf_us_to_ticks(1800));
    EXPECT_EQ(v[11], crsf_us_to_ticks(1800));
}

TEST(mavlink_channels_to_crsf_channels, FreshFrameStartsAtCentre) {
    crsf_channels_t_frame_s f;
    std::memset(&f, 0, sizeof f);
    mavlink_channels_to_crsf_channels(all(UINT16_MAX), f, CRSF_ADDRESS_FLIGHT_CONTROLLER);
    uint16_t v[CRSF_NUM_CHANNELS];
    unpack(f, v);
    for (uint16_t x : v)
        EXPECT_EQ(x, CRSF_CHANNEL_VALUE_MID);
}

}  // namespace
