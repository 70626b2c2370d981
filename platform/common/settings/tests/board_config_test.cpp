#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CapturedLog.h"
#include "settings/BoardConfig.h"

namespace {

using nlohmann::json;

// A simulated board's facts: each field differs from the real board's default.
json simulated_board() {
    return {
        {"modemType", 254},
        {"modemDevice", "/dev/cdc-wdm9"},
        {"wanInterface", "wwan9"},
        {"i2cBusPath", "/sys/i2c-sim/i2c-1"},
        {"reachabilityTargets", {"10.65.0.1"}},
        {"bindButton",
         {{"name", "bind-button"}, {"chip", "gpiochip0"}, {"line", 3}, {"mode", 1}, {"activeLow", false}}},
        {"localUpdate", true},
        {"gpioBackend", "file"},
        {"externalModuleBackend", "file"},
        {"modemBackend", "sim"}};
}

TEST(BoardConfig, EveryFieldOfTheFileIsTaken) {
    CapturedLog log;
    const json file = simulated_board();
    const json board = BoardConfig(file);
    for (const auto& [key, value] : file.items())
        EXPECT_EQ(board[key], value) << key;
    EXPECT_TRUE(log.lines.empty());
}

// A field of the wrong type takes its default alone, with one line that names it; the fields
// before and after it keep the file's values.
TEST(BoardConfig, FieldOfTheWrongTypeKeepsItsDefaultAlone) {
    const json defaults = BoardConfig(json::object());
    const json file = simulated_board();
    const std::vector<std::pair<const char*, json>> cases{
        {"modemType", "one"},
        {"wanInterface", 7},
        {"reachabilityTargets", "10.65.0.1"},
        {"bindButton", {{"line", "three"}}},
        {"localUpdate", "yes"},
        {"modemBackend", json::array()},
    };
    for (const auto& [bad, value] : cases) {
        SCOPED_TRACE(bad);
        json doc = file;
        doc[bad] = value;
        CapturedLog log;
        const json board = BoardConfig(doc);
        for (const auto& [key, want] : file.items())
            EXPECT_EQ(board.value(key, json()), key == bad ? defaults.value(key, json()) : want) << key;
        EXPECT_EQ(log.count(4, {"board configuration", std::string("'") + bad + "'"}), 1u);
        EXPECT_EQ(log.lines.size(), 1u);
    }
}

}  // namespace
