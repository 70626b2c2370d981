#include <gtest/gtest.h>

#include "vornapp/Defaults.h"
#include "vornapp/FileUtil.h"
#include "vornapp/GpioCtl.h"

namespace {

TEST(GpioCtl, FileBackendStandsForTheLines) {
    // The board configuration is read on first use, so it is laid out before any GpioCtl.
    ASSERT_TRUE(
        vornapp::write_file_atomic(vornapp::Defaults::board_config_file, R"({"gpioBackend": "file"})"));
    GpioCtl button(GpioConfig{"bind-button", "gpiochip0", 3, GpioConfig::Input, false});
    GpioCtl led(GpioConfig{"led", "gpiochip1", 26, GpioConfig::Output, false});

    EXPECT_FALSE(button.read().ok);  // before init there is no line
    ASSERT_TRUE(button.init().ok);
    ASSERT_TRUE(led.init().ok);
    auto idle = button.read();
    ASSERT_TRUE(idle.ok);
    EXPECT_EQ(idle.value, 1);  // an input starts released

    ASSERT_TRUE(vornapp::write_file_atomic(GpioCtl::simPath(button.config()), "0\n"));
    EXPECT_EQ(button.read().value, 0);
    ASSERT_TRUE(led.write(1).ok);
    EXPECT_EQ(*vornapp::read_file(GpioCtl::simPath(led.config())), "1\n");

    ASSERT_TRUE(vornapp::write_file_atomic(GpioCtl::simPath(button.config()), "garbage"));
    auto bad = button.read();
    EXPECT_FALSE(bad.ok);
    EXPECT_FALSE(bad.error.empty());
}

TEST(GpioCtl, MissingChipIsAnErrorNotACrash) {
    GpioCtl led(GpioConfig{"led", "no-such-chip", 1, GpioConfig::Output, false});
    auto r = led.init();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("no-such-chip"), std::string::npos);
    EXPECT_FALSE(led.write(1).ok);
}

}  // namespace
