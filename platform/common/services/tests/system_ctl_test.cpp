/*
 * Checks service control against stub init scripts that write their calls to a journal, and the
 * command runners against real shells. The fixture creates the stubs under the test root, so the
 * order and arguments of the calls can be read back from one file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/FileUtil.h"
#include "services/Command.h"
#include "services/SystemCtl.h"
#include "settings/Defaults.h"

namespace {

class SystemCtlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // VORNAPP_ROOT must be set in the environment, as a null getenv result cannot make a
        // string.
        journal = std::string(std::getenv("VORNAPP_ROOT")) + "/journal";
        for (const char* name :
             {"_S83streamer", "_S84vornapp", "S82vornapp-capture", "S82ffmpeg-rtsp-restreamer"}) {
            const std::string path = vornapp::Defaults::init_dir + "/" + name;
            // Each stub appends its own name, its first argument and its argument count; the final
            // 1 in a journal line shows that nothing but the action was passed.
            ASSERT_TRUE(vornapp::write_file_atomic(
                path, "#!/bin/sh\necho \"$(basename \"$0\") $1 $#\" >> '" + journal + "'\n"));
            // Without the execute bit the script would be reported as 127 and never run.
            chmod(path.c_str(), 0755);
        }
    }
    std::string journal;
};

TEST_F(SystemCtlTest, RunsEachScriptOfTheBitsWithOneArgument) {
    EXPECT_EQ(SystemCtl::restart(SystemCtl::Streamer | SystemCtl::Client), 0);
    EXPECT_EQ(SystemCtl::restartCameras(), 0);
    EXPECT_EQ(SystemCtl::stop(SystemCtl::Streamer), 0);
    // The capture script precedes the restreamer because bit 0x2 comes before 0x10.
    EXPECT_EQ(*vornapp::read_file(journal),
              "_S83streamer restart 1\n_S84vornapp restart 1\n"
              "S82vornapp-capture restart 1\nS82ffmpeg-rtsp-restreamer restart 1\n"
              "_S83streamer stop 1\n");
}

TEST_F(SystemCtlTest, MissingScriptIsAFailure) {
    // SetUp creates no script for Connect.
    EXPECT_EQ(SystemCtl::restart(SystemCtl::Connect), 127);
}

TEST(Command, OutputExitCodeAndSignal) {
    auto r = execute_command_ret("printf 'one\\ntwo'; exit 3");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"one\n", "two"}));
    // $$ is the shell's own process id, so the shell itself dies from signal 9 and the code is
    // 137.
    EXPECT_EQ(execute_command("kill -9 $$"), 128 + 9);  // killed is not success
    EXPECT_EQ(run_program({"/bin/sh", "-c", "exit 0"}), 0);
    // Only non-zero is asked for: posix_spawn may report the missing file itself, or the child may
    // exit with 127.
    EXPECT_NE(run_program({"/no/such/program"}), 0);
}

TEST(Command, ProgramOutputWithoutAShell) {
    // The argument reaches the program as one word: no shell splits or expands it.
    auto r = run_program_ret({"/bin/sh", "-c", "printf '%s\\n' \"$0\"; printf last; exit 4", "a b;$(x)"});
    // With sh -c, the word after the command text becomes $0, which the script prints back
    // unchanged.
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"a b;$(x)\n", "last"}));
    auto missing = run_program_ret({"/no/such/program"});
    EXPECT_NE(missing.code, 0);
    EXPECT_TRUE(missing.lines.empty());
}

}  // namespace
