// CRSF CRC-8, channel packing and value conversions.
#include <gtest/gtest.h>

#include "fclink/CrsfFrames.h"

namespace {

TEST(CrsfFrames, Crc8IsPolynomialD5) {
    const char* check = "123456789";
    EXPECT_EQ(crsf_crc8(reinterpret_cast<const uint8_t*>(check), 9), 0xBC);
    EXPECT_EQ(crsf_crc8(nullptr, 0), 0);
}

TEST(CrsfFrames, ChannelsPackElevenBitsLsbFirstAndRoundTrip) {
    uint16_t in[CRSF_NUM_CHANNELS];
    for (size_t i = 0; i < CRSF_NUM_CHANNELS; ++i)
        in[i] = uint16_t(172 + i * 100);
    uint8_t packed[22];
    crsf_pack_channels(in, packed);
    EXPECT_EQ(packed[0], 172 & 0xFF);
    EXPECT_EQ(packed[1], ((172 >> 8) & 0x07) | ((272 & 0x1F) << 3));
    uint16_t out[CRSF_NUM_CHANNELS];
    crsf_unpack_channels(packed, out);
    for (size_t i = 0; i < CRSF_NUM_CHANNELS; ++i)
        EXPECT_EQ(out[i], in[i]) << i;
}

TEST(CrsfFrames, MicrosecondsAndTicks) {
    struct Case {
        uint16_t us, ticks;
    } cases[] = {{1500, 992}, {988, 173}, {2012, 1811}, {1000, 192}, {2000, 1792}, {0, 172}, {65535, 1811}};
    for (const auto& c : cases)
        EXPECT_EQ(crsf_us_to_ticks(c.us), c.ticks) << c.us;
    EXPECT_EQ(crsf_ticks_to_us(992), 1500);
    EXPECT_EQ(crsf_ticks_to_us(1811), 2012);
    EXPECT_EQ(crsf_ticks_to_us(172), 987);
    for (uint16_t us = 1000; us <= 2000; us += 50)
        EXPECT_NEAR(crsf_ticks_to_us(crsf_us_to_ticks(us)), us, 1);
}

}  // namespace
