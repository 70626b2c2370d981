/*
 * Checks the two ways a log message can take: formatted to standard error when no handler is set,
 * or handed to the handler behind LogCapture. The handler is static state shared by the whole
 * process. That is why fallback_output clears it before each capture, and it stays cleared
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "netvane/Logger.h"

namespace {

using netvane::Logger;

// The parameter is a plain function pointer, so the lambdas passed in cannot capture anything.
std::string fallback_output(void (*emit)()) {
    Logger::_handler = nullptr;
    testing::internal::CaptureStderr();
    emit();
    return testing::internal::GetCapturedStderr();
}

TEST(LoggerFallback, FormatsToStandardErrorWithoutHook) {
    EXPECT_EQ(fallback_output([] { Logger::log(4, "bind: %s(%i)", "Address in use", 98); }),
              "[FALLBACK] bind: Address in use(98)\n");
    // A message without arguments is text: its percent signs are not conversions.
    EXPECT_EQ(fallback_output([] { Logger::log(2, "100%s done"); }), "[FALLBACK] 100%s done\n");
}

TEST(LoggerFallback, EmptyAndOverlongMessagesGiveTheFormattingErrorLine) {
    const std::string error = "[FALLBACK] Log message formatting error\n";
    ASSERT_EQ(error.size(), 40u);
    EXPECT_EQ(fallback_output([] { Logger::log(2, ""); }), error);
    // 4095 characters is the longest text that gets through; one more gives the error line, not a
    // shortened message.
    EXPECT_EQ(fallback_output([] { Logger::log(2, "%s", std::string(4096, 'x').c_str()); }), error);
    EXPECT_EQ(fallback_output([] { Logger::log(2, "%s", std::string(4095, 'x').c_str()); }),
              "[FALLBACK] " + std::string(4095, 'x') + "\n");
}

TEST(LoggerHook, ReceivesLevelAndArguments) {
    netvane::test::LogCapture log;
    char text[] = "No such device";
    int code = -19;
    Logger::log(4, "RTM_GETLINK error: %s(%d)", text, code);
    Logger::log(1, "50%s");
    ASSERT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(log.lines()[0].level, 4);
    EXPECT_EQ(log.lines()[0].text, "RTM_GETLINK error: No such device(-19)");
    EXPECT_EQ(log.lines()[1].text, "50%s");
}

}  // namespace
