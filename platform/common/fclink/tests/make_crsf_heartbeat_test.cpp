#include <gtest/gtest.h>

#include <cstring>

#include "fclink/make_crsf_heartbeat.h"

TEST(make_crsf_heartbeat, SixBytesWithBigEndianOriginAndCrc) {
    crsf_heartbeat_t_frame_s f;
    std::memset(&f, 0xAA, sizeof f);
    make_crsf_heartbeat(f, CRSF_ADDRESS_CRSF_TRANSMITTER);
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&f);
    const uint8_t head[5] = {0xC8, 4, 0x0B, 0x00, 0xEE};
    EXPECT_EQ(std::memcmp(b, head, 5), 0);
    EXPECT_EQ(b[5], crsf_crc8(b + 2, 3));
}
