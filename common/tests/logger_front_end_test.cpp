/*
 * Tests the logging front end from both sides: with a capturing logger installed, and with none,
 * when lines go to standard error. The fixture puts its own capture into the static logger pointer
 * for each test and clears it afterwards, and the fallback test depends on finding that pointer
 * null.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "vornapp/Logger.h"

namespace {

// Must equal the front end's own error text character for character, as the tests compare whole
// lines.
constexpr const char* kFormatError = "Log message formatting error - message too long or invalid";

struct Captured : vornapp::ILogger {
    std::vector<std::pair<vornapp::level, std::string>> lines;
    vornapp::level threshold = 0;
    void setLevel(vornapp::level lvl) override { threshold = lvl; }
    void log(vornapp::level lvl, const char* text) override { lines.emplace_back(lvl, text); }
    void flush() override {}
};

class FrontEnd : public ::testing::Test {
  protected:
    void SetUp() override { vornapp::Logger::_ilogger = &captured; }
    // The pointer is static and outlives the fixture, so leaving it set would have it point at a
    // destroyed capture.
    void TearDown() override { vornapp::Logger::_ilogger = nullptr; }
    Captured captured;
};

TEST_F(FrontEnd, FormatsArgumentsOfEveryKind) {
    enum Colour { kRed = 3 };
    // The unsigned char is promoted to int on its way through the ellipsis, and the unscoped enum
    // prints its value, 3.
    vornapp::Logger::log(2, "%s %d %u %llu %u %d", "text", -5, 7u, 1ull << 40,
                         static_cast<unsigned char>(200), kRed);
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0].second, "text -5 7 1099511627776 200 3");
}

TEST_F(FrontEnd, MessageWithoutArgumentsIsLiteral) {
    vornapp::Logger::log(1, "100%d done %s");
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0].second, "100%d done %s");
}

TEST_F(FrontEnd, LengthLimits) {
    const std::string exact(4095, 'a');
    const std::string over(4096, 'b');
    struct Case {
        std::string text;
        std::string expected;
    };
    // The 4096-byte buffer keeps one byte for the terminator: 4095 characters fit, while 4096 make
    // vsnprintf return 4096 and the line is replaced. Empty text returns 0 and is replaced too.
    const Case cases[] = {{"", kFormatError}, {exact, exact}, {over, kFormatError}, {"x", "x"}};
    for (const auto& c : cases) {
        captured.lines.clear();
        vornapp::Logger::log(4, "%s", c.text.c_str());
        vornapp::Logger::log(4, c.text.c_str());
        ASSERT_EQ(captured.lines.size(), 2u);
        for (const auto& line : captured.lines) {
            EXPECT_EQ(line.first, 4);
            EXPECT_EQ(line.second, c.expected) << "input of " << c.text.size() << " characters";
        }
    }
}

TEST_F(FrontEnd, EveryLevelIsDelivered) {
    // The front end drops nothing, even below the installed logger's level: the logger decides.
    captured.setLevel(5);
    for (int lvl = 0; lvl <= 5; ++lvl)
        vornapp::Logger::log(lvl, "level %d", lvl);
    ASSERT_EQ(captured.lines.size(), 6u);
    for (int lvl = 0; lvl <= 5; ++lvl)
        EXPECT_EQ(captured.lines[lvl].first, lvl);
}

TEST(FrontEndFallback, PrintsToStandardErrorBeforeInit) {
    ASSERT_EQ(vornapp::Logger::_ilogger, nullptr);
    testing::internal::CaptureStderr();
    vornapp::Logger::log(2, "hello %s", "world");
    vornapp::Logger::log(2, "");
    // Too long for the buffer, so none of the text reaches the output.
    vornapp::Logger::log(2, "%s", std::string(5000, 'z').c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[FALLBACK] hello world\n"
              "[FALLBACK] Log message formatting error\n"
              "[FALLBACK] Log message formatting error\n");
}

}  // namespace
