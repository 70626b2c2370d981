// Built programs under a cross build: CTest runs them in an emulator (VORNAPP_TEST_EMULATOR holds
// its command words), and so must a test that starts one, or a test program that re-executes
// itself. On the build machine's own architecture the variable is unset and programs run as they are.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// argv of a built program, preceded by the emulator's command words when there is one.
inline std::vector<std::string> emulated(const std::vector<std::string>& argv) {
    std::vector<std::string> out;
    if (const char* emulator = std::getenv("VORNAPP_TEST_EMULATOR")) {
        std::istringstream words(emulator);
        for (std::string word; words >> word;)
            out.push_back(word);
    }
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

inline bool under_emulator() {
    return std::getenv("VORNAPP_TEST_EMULATOR") != nullptr;
}

// What qemu-user, the cross build's emulator, does not do; a test that needs it skips there.
constexpr const char* kEmulatorLacksTermios2 =
    "qemu-user lacks the TCGETS2 ioctl, which sets baud rates that termios has no constant for";
constexpr const char* kEmulatorLacksLinkStats =
    "qemu-user answers the interface-statistics netlink request (RTM_GETSTATS) with EOPNOTSUPP";

// Skips the rest of the test (or, in SetUp, the test) under the emulator, saying why.
#define SKIP_UNDER_EMULATOR(why) \
    if (!under_emulator()) {     \
    } else                       \
        GTEST_SKIP() << "not under the emulator: " << (why)
