#include "modem/DummyModemCtl.h"

#include <gtest/gtest.h>

namespace {

TEST(DummyModemCtl, FollowsItsWiredInterface) {
    DummyModemCtl up("lo");  // loopback is up and running in every namespace of the tests
    EXPECT_EQ(up.getServingSystem().registrationState, 1);
    EXPECT_EQ(up.connectionStatus(), 2);

    for (const char* name : {"nosuch0", "", "../../etc/x", "a-name-far-too-long"}) {
        SCOPED_TRACE(name);
        DummyModemCtl gone(name);
        EXPECT_EQ(gone.getServingSystem().registrationState, 0);
        EXPECT_EQ(gone.connectionStatus(), 1);
    }

    // No SIM, no signal, nothing to refuse about autoconnect.
    EXPECT_TRUE(up.getCardStatus().empty());
    EXPECT_FALSE(up.uimPowerOnSim(1));
    EXPECT_EQ(up.getSignalStrength().rssi, -128);
    EXPECT_TRUE(up.getSignalInfo().sinrValues().empty());
    EXPECT_EQ(up.autoconnectSettings().state, 1);
    EXPECT_TRUE(up.stopAutoconnect());
    EXPECT_TRUE(up.startAutoconnect());
}

}  // namespace
