#include <gtest/gtest.h>

#include "vornapp/CrsfFrames.h"
#include "vornapp/CrsfSettings.h"

TEST(CrsfSettings, ModeToAddress) {
    struct Case {
        int mode;
        uint8_t addr;
    } cases[] = {{0, CRSF_ADDRESS_FLIGHT_CONTROLLER},
                 {1, CRSF_ADDRESS_CRSF_RECEIVER},
                 {2, CRSF_ADDRESS_CRSF_TRANSMITTER},
                 {-1, CRSF_ADDRESS_FLIGHT_CONTROLLER},
                 {99, CRSF_ADDRESS_FLIGHT_CONTROLLER}};
    for (const auto& c : cases)
        EXPECT_EQ(CrsfSettings::modeToCrsfAddr(c.mode), c.addr) << c.mode;
}
