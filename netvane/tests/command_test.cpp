/*
 * Runs real shell commands through both runners and checks the exit status, the collected output
 * and the log lines. The expected codes follow the shell's convention, in which death by signal n
 * is reported as 128 + n.
 */
#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "netvane/Command.h"

namespace {

using netvane::execute_command;
using netvane::execute_command_ret;

TEST(Command, ExitStatusOfBothRunners) {
    struct Case {
        const char* command;
        int code;
    };
    const Case cases[] = {
        {"true", 0},
        {"exit 3", 3},
        {"netvane-no-such-command-here", 127},  // the shell's status, not the runner's 1
        {"kill -KILL $$", 128 + 9},             // killed by a signal: never success
        {"sh -c 'kill -TERM $$'", 128 + 15},
    };
    netvane::test::LogCapture log;
    for (const Case& c : cases) {
        EXPECT_EQ(execute_command(c.command), c.code) << c.command;
        EXPECT_EQ(execute_command_ret(c.command).code, c.code) << c.command;
    }
    // The loop has run each command through both runners, so these lines show that one of them
    // logged it, not which.
    EXPECT_TRUE(log.contains(2, "command: exit 3"));
    EXPECT_TRUE(log.contains(4, "command killed by signal 9"));
}

TEST(Command, OutputAndStandardErrorAreKeptAndLoggedAsText) {
    netvane::test::LogCapture log;
    // The inner printf turns %%s into a literal %s, which shows that output is not used as a
    // format when it is logged.
    netvane::CommandResult result =
        execute_command_ret("sh -c 'printf \"a %%s b\\n\"; echo err >&2; printf tail'");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.lines, (std::vector<std::string>{"a %s b\n", "err\n", "tail"}));
    EXPECT_TRUE(log.contains(1, "a %s b\n"));
    EXPECT_TRUE(log.contains(1, "tail"));
}

TEST(Command, LongLineArrivesInChunksOf1023) {
    netvane::test::LogCapture log;
    // The 3000 characters split into 1023 + 1023 + 954, and the newline from echo ends the third
    // piece.
    netvane::CommandResult result = execute_command_ret("head -c 3000 /dev/zero | tr '\\0' x; echo");
    ASSERT_EQ(result.lines.size(), 3u);
    EXPECT_EQ(result.lines[0], std::string(1023, 'x'));
    EXPECT_EQ(result.lines[1], std::string(1023, 'x'));
    EXPECT_EQ(result.lines[2], std::string(954, 'x') + "\n");
}

}  // namespace
