// The relay's registry: the latest connection of a name wins, and a closing connection takes
// its name out only while the name still holds it.
#include "WsConnectionRegistry.h"

#include <gtest/gtest.h>

namespace {

TEST(WsConnectionRegistry, AClosingConnectionRemovesOnlyItsOwnEntry) {
    WsConnectionRegistry registry;
    auto first = std::make_shared<rtc::WebSocket>();
    auto second = std::make_shared<rtc::WebSocket>();
    EXPECT_EQ(registry.find("GS7"), nullptr);
    registry.add("GS7", first);
    registry.add("GS7", second);
    EXPECT_EQ(registry.find("GS7"), second);

    registry.remove("GS7", first);  // replaced: the name stays with the second
    EXPECT_EQ(registry.find("GS7"), second);
    registry.remove("GS7", second);
    EXPECT_EQ(registry.find("GS7"), nullptr);
    registry.remove("GS7", second);  // nothing left to remove
    EXPECT_EQ(registry.find("GS7"), nullptr);
}

}  // namespace
