// The library's threads at process exit, seen from a process of its own (exit_probe.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "Emulator.h"
#include "PeerProcess.h"

namespace {

TEST(RuntimeExit, ThreadsEndBeforeEarlierStaticsAreDestroyed) {
    PeerProcess probe(emulated({RTC_EXIT_PROBE}));
    std::vector<std::string> lines;
    while (auto line = probe.readLine(std::chrono::seconds(60)))
        lines.push_back(*line);
    const std::vector<std::string> expected = {"exiting", "callback ended: yes", "library threads left: none",
                                               "exit done"};
    EXPECT_EQ(lines, expected);
}

}  // namespace
