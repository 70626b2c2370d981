#include <gtest/gtest.h>

#include "fclink/CrsfFrames.h"
#include "fclink/CrsfSettings.h"

TEST(CrsfSettings, ModeTextAndAddress) {
    using M = CrsfSettings::CrsfMode;
    struct Case {
        const char* text;
        M mode;
        uint8_t addr;
    } cases[] = {{"RX", M::RX, CRSF_ADDRESS_CRSF_RECEIVER},
                 {"tx", M::TX, CRSF_ADDRESS_CRSF_TRANSMITTER},
                 {"", M::RX, CRSF_ADDRESS_CRSF_RECEIVER},
                 {"bogus", M::RX, CRSF_ADDRESS_CRSF_RECEIVER}};
    for (const auto& c : cases) {
        EXPECT_EQ(CrsfSettings::strToCrsfMode(c.text), c.mode) << c.text;
        EXPECT_EQ(CrsfSettings::modeToCrsfAddr(CrsfSettings::strToCrsfMode(c.text)), c.addr) << c.text;
    }
    EXPECT_EQ(CrsfSettings::crsfModeToStr(M::TX), "TX");
}
