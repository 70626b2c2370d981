#include <gtest/gtest.h>

#include <vector>

#include "fclink/raw_channels_to_mavlink_rc_channels_override.h"

namespace {

std::vector<uint8_t> record(size_t channels, size_t extra = 0) {
    std::vector<uint8_t> r;
    for (size_t i = 0; i < channels; ++i) {
        uint16_t v = uint16_t(1000 + i);
        r.push_back(uint8_t(v & 0xFF));
        r.push_back(uint8_t(v >> 8));
    }
    r.insert(r.end(), extra, 0x77);
    return r;
}

TEST(raw_channels_to_mavlink_rc_channels_override, LayoutAndSizes) {
    mavlink_rc_channels_override_t o{};
    auto r19 = record(9, 1);
    EXPECT_FALSE(raw_channels_to_mavlink_rc_channels_override(r19.data(), r19.size(), 1, 1, o));

    auto r20 = record(10);
    ASSERT_TRUE(raw_channels_to_mavlink_rc_channels_override(r20.data(), r20.size(), 1, 1, o));
    EXPECT_EQ(o.target_system, 1);
    EXPECT_EQ(o.target_component, 1);
    EXPECT_EQ(o.chan1_raw, 1000);
    EXPECT_EQ(o.chan10_raw, 1009);
    EXPECT_EQ(o.chan11_raw, 0);  // not carried: ignore

    auto r40 = record(18, 5);  // 18 channels, then bytes past the record's end
    ASSERT_TRUE(raw_channels_to_mavlink_rc_channels_override(r40.data(), r40.size(), 1, 1, o));
    EXPECT_EQ(o.chan18_raw, 1017);

    auto r21 = record(10, 1);  // odd last byte ignored
    ASSERT_TRUE(raw_channels_to_mavlink_rc_channels_override(r21.data(), r21.size(), 2, 3, o));
    EXPECT_EQ(o.chan11_raw, 0);
    EXPECT_EQ(o.target_component, 3);
}

}  // namespace
