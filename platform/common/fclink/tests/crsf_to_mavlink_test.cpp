// CrsfToMavlink: each telemetry frame type to its MAVLink message, with units converted.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fclink/CrsfToMavlink.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes frame(uint8_t type, const Bytes& payload) {
    Bytes f(payload.size() + 4, 0);
    f[0] = CRSF_SYNC_BYTE;
    f[1] = uint8_t(payload.size() + 2);
    f[2] = type;
    std::copy(payload.begin(), payload.end(), f.begin() + 3);
    crsf_finalize(f.data());
    return f;
}

struct Fixture : ::testing::Test {
    CrsfToMavlink conv{};
    mavlink_message_t msg{};
    Fixture() {
        conv.systemId = 1;
        conv.componentId = 191;
    }
    bool run(const Bytes& f) { return conv.process(reinterpret_cast<const crsf_header_s*>(f.data()), msg); }
    bool checksumOk() const {
        const mavlink_msg_entry_t* e = mavlink_get_msg_entry(msg.msgid);
        return e && mavlink_message_checksum(&msg, e->crc_extra) == msg.checksum;
    }
};

TEST_F(Fixture, AttitudeInRadians) {
    ASSERT_TRUE(run(frame(CRSF_FRAMETYPE_ATTITUDE, {0x03, 0xE8, 0xFC, 0x18, 0x75, 0x30})));
    EXPECT_EQ(msg.msgid, MAVLINK_MSG_ID_ATTITUDE);
    EXPECT_EQ(msg.sysid, 1);
    EXPECT_EQ(msg.compid, 191);
    EXPECT_TRUE(checksumOk());
    mavlink_attitude_t a;
    mavlink_msg_attitude_decode(&msg, &a);
    EXPECT_FLOAT_EQ(a.pitch, 0.1f);
    EXPECT_FLOAT_EQ(a.roll, -0.1f);
    EXPECT_FLOAT_EQ(a.yaw, 3.0f);
}

TEST_F(Fixture, GpsBatteryAndLinkStatistics) {
    // lat 47.1234567, lon -8.5, 36.0 km/h, 90.00 deg, 1500 m (+1000), 9 satellites.
    ASSERT_TRUE(run(frame(CRSF_FRAMETYPE_GPS, {0x1C, 0x16, 0x78, 0x07, 0xFA, 0xEF, 0x00, 0xC0, 0x01, 0x68,
                                               0x23, 0x28, 0x09, 0xC4, 9})));
    mavlink_gps_raw_int_t g;
    mavlink_msg_gps_raw_int_decode(&msg, &g);
    EXPECT_EQ(g.lat, 471234567);
    EXPECT_EQ(g.lon, -85000000);
    EXPECT_EQ(g.vel, 1000);
    EXPECT_EQ(g.cog, 9000);
    EXPECT_EQ(g.alt, 1500000);
    EXPECT_EQ(g.satellites_visible, 9);
    EXPECT_EQ(g.fix_type, 3);
    EXPECT_TRUE(checksumOk());

    ASSERT_TRUE(run(frame(CRSF_FRAMETYPE_BATTERY_SENSOR, {0x00, 0xA8, 0x00, 0x0F, 0x00, 0x01, 0x00, 77})));
    mavlink_sys_status_t s;
    mavlink_msg_sys_status_decode(&msg, &s);
    EXPECT_EQ(s.voltage_battery, 16800);
    EXPECT_EQ(s.current_battery, 150);
    EXPECT_EQ(s.battery_remaining, 77);

    ASSERT_TRUE(run(frame(CRSF_FRAMETYPE_LINK_STATISTICS, {60, 65, 100, 10, 0, 2, 3, 70, 50, 5})));
    mavlink_radio_status_t r;
    mavlink_msg_radio_status_decode(&msg, &r);
    EXPECT_EQ(r.rssi, 254);
    EXPECT_EQ(r.remrssi, 127);
}

TEST_F(Fixture, RcChannelsInMicrosecondsAndSequenceAdvances) {
    uint16_t ticks[CRSF_NUM_CHANNELS];
    for (size_t i = 0; i < CRSF_NUM_CHANNELS; ++i)
        ticks[i] = i == 2 ? 1811 : 992;
    Bytes payload(22);
    uint8_t packed[22];
    crsf_pack_channels(ticks, packed);
    payload.assign(packed, packed + 22);
    uint8_t seq0 = conv.sequence;
    ASSERT_TRUE(run(frame(CRSF_FRAMETYPE_RC_CHANNELS_PACKED, payload)));
    EXPECT_EQ(msg.seq, seq0);
    EXPECT_EQ(conv.sequence, uint8_t(seq0 + 1));
    mavlink_rc_channels_t rc;
    mavlink_msg_rc_channels_decode(&msg, &rc);
    EXPECT_EQ(rc.chan1_raw, 1500);
    EXPECT_EQ(rc.chan3_raw, 2012);
    EXPECT_EQ(rc.chan16_raw, 1500);
    EXPECT_EQ(rc.chan17_raw, UINT16_MAX);
    EXPECT_EQ(rc.chancount, 16);
}

TEST_F(Fixture, OtherTypesAndShortFramesGiveNothing) {
    EXPECT_FALSE(run(frame(CRSF_FRAMETYPE_HEARTBEAT, {0x00, 0xC8})));
    EXPECT_FALSE(run(frame(CRSF_FRAMETYPE_ATTITUDE, {0x01, 0x02})));
    EXPECT_FALSE(run(frame(CRSF_FRAMETYPE_GPS, {1, 2, 3})));
    EXPECT_FALSE(run(frame(CRSF_FRAMETYPE_RC_CHANNELS_PACKED, Bytes(10))));
}

}  // namespace
