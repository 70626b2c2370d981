// The module tool on the simulated module: backup, flash, original and restore of a memory region,
// what each leaves in the region and in the tool's files, and its refusals.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SimulatedModule.h"
#include "i2c/MSTool.h"
#include "i2c/SimulatedModule.h"

namespace {

std::string joined(const CommandResult& r) {
    std::string all;
    for (const auto& line : r.lines)
        all += line;
    return all;
}

class MSToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        use_simulated_module(R"(, "i2cBusPath": "3")");
        for (size_t i = 0; i < 4096; ++i)
            factory += static_cast<char>(i * 7);
        ASSERT_TRUE(vornapp::write_file_atomic(region(), factory));
    }
    std::string region() const { return vornapp::i2c::SimulatedModuleFiles("3").region(1); }
    std::string content() const { return vornapp::read_file(region()).value_or("<missing>"); }

    // The unit's own module, whose ids the simulated module reports (7a0e-e001).
    MSTool tool = MSTool::externalModule();
    std::string factory;
};

TEST_F(MSToolTest, BackupFlashOriginalRestore) {
    auto r = tool.backup(MSTool::Firmware, 0);
    ASSERT_EQ(r.code, 0) << joined(r);
    EXPECT_NE(joined(r).find("module 7a0e-e001 on 3\n"), std::string::npos) << joined(r);
    EXPECT_EQ(vornapp::read_file(tool.file(MSTool::Firmware, "backup")), factory);
    EXPECT_EQ(vornapp::read_file(tool.file(MSTool::Firmware, "original")), factory);

    const std::string image(3000, '\x5a');
    const std::string flashed = image + std::string(4096 - 3000, '\xff');  // the rest stays erased
    ASSERT_TRUE(vornapp::write_file_atomic(tool.file(MSTool::Firmware, "image"), image));
    r = tool.flash(MSTool::Firmware, 0);
    ASSERT_EQ(r.code, 0) << joined(r);
    EXPECT_NE(joined(r).find("written and verified"), std::string::npos) << joined(r);
    EXPECT_EQ(content(), flashed);

    r = tool.backup(MSTool::Firmware, 0);  // a new backup; the original stays the factory's
    ASSERT_EQ(r.code, 0) << joined(r);
    EXPECT_EQ(vornapp::read_file(tool.file(MSTool::Firmware, "original")), factory);

    r = tool.original(MSTool::Firmware, 0);
    ASSERT_EQ(r.code, 0) << joined(r);
    EXPECT_EQ(content(), factory);
    r = tool.restore(MSTool::Firmware, 0);
    ASSERT_EQ(r.code, 0) << joined(r);
    EXPECT_EQ(content(), flashed);
}

TEST_F(MSToolTest, FirstWriteKeepsTheOriginal) {
    ASSERT_TRUE(vornapp::write_file_atomic(tool.file(MSTool::Firmware, "image"), "new firmware"));
    auto r = tool.flash(MSTool::Firmware, 1);
    ASSERT_EQ(r.code, 0) << joined(r);
    EXPECT_EQ(vornapp::read_file(tool.file(MSTool::Firmware, "original")), factory);
    EXPECT_EQ(content().substr(0, 12), "new firmware");
    EXPECT_NE(joined(r).find("written 12/12\n"), std::string::npos) << joined(r);  // verbose progress
}

TEST_F(MSToolTest, RefusalsLeaveTheRegionAlone) {
    struct Case {
        const char* name;
        std::function<CommandResult()> run;
        const char* says;
    };
    ASSERT_TRUE(vornapp::write_file_atomic(tool.file(MSTool::Firmware, "image"), std::string(5000, 'x')));
    const Case cases[] = {
        {"another module", [] { return MSTool("0000", "0000").backup(MSTool::Firmware, 0); }, "is 7a0e-e001"},
        {"malformed ids", [] { return MSTool("7a0e", "e0011").flash(MSTool::Firmware, 0); },
         "four hex digits"},
        {"image too large", [this] { return tool.flash(MSTool::Firmware, 0); }, "does not fit"},
        {"no backup", [this] { return tool.restore(MSTool::Firmware, 0); }, "no backup to write"},
        {"no such region", [this] { return tool.backup(static_cast<MSTool::MemoryRegion>(2), 0); },
         "no memory region 2"},
    };
    for (const auto& c : cases) {
        auto r = c.run();
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_NE(joined(r).find("error: "), std::string::npos) << c.name;
        EXPECT_NE(joined(r).find(c.says), std::string::npos) << c.name << ": " << joined(r);
        EXPECT_EQ(content(), factory) << c.name;
    }
}

// Runs each operation in a process of its own, all released at once; their exit codes: 0 done,
// 2 refused because the module was busy, 1 another failure.
std::vector<int> at_once(const std::vector<std::function<CommandResult()>>& operations) {
    int go[2];
    if (pipe(go) != 0)
        return {};
    std::vector<pid_t> children;
    for (const auto& operation : operations) {
        const pid_t pid = fork();
        if (pid == 0) {
            char byte;
            close(go[1]);
            (void)!read(go[0], &byte, 1);  // released when the parent closes its end
            const CommandResult r = operation();
            _exit(r.code == 0 ? 0 : joined(r).find("busy") != std::string::npos ? 2 : 1);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]);
    std::vector<int> codes;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return codes;
}

TEST_F(MSToolTest, OneOperationAtATimeAcrossProcesses) {
    const std::string image(4096, '\x5a'), backup(4096, '\xa5');
    ASSERT_TRUE(vornapp::write_file_atomic(tool.file(MSTool::Firmware, "image"), image));
    ASSERT_TRUE(vornapp::write_file_atomic(tool.file(MSTool::Firmware, "backup"), backup));
    ASSERT_TRUE(vornapp::write_file_atomic(tool.file(MSTool::Firmware, "original"), factory));
    for (int round = 0; round < 10; ++round) {
        const auto codes = at_once({[this] { return tool.flash(MSTool::Firmware, 0); },
                                    [this] { return tool.restore(MSTool::Firmware, 0); },
                                    [this] { return tool.backup(MSTool::Firmware, 0); }});
        ASSERT_EQ(codes.size(), 3u);
        for (int code : codes)
            EXPECT_TRUE(code == 0 || code == 2)
                << "round " << round << ": an operation failed (" << code << ")";
        const std::string now = content();
        EXPECT_TRUE(now == image || now == backup || now == factory)
            << "round " << round << ": the region is mixed";
    }
}

TEST_F(MSToolTest, AHeldModuleLockRefusesTheToolCleanly) {
    const auto lock = MSTool::lockModule(0);  // as the hardware test holds it during a pass
    const auto r = MSTool::externalModule(100).backup(MSTool::Firmware, 0);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(joined(r).find("error: the module is busy"), std::string::npos) << joined(r);
    EXPECT_FALSE(vornapp::read_file(tool.file(MSTool::Firmware, "backup"))) << "nothing was read";
}

TEST(MSToolWithoutBus, ReportsInsteadOfThrowing) {
    // The board's i2c-dev backend and no /dev/i2c-1 under the root.
    auto r = MSTool::externalModule().backup(MSTool::Firmware, 0);
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(joined(r).find("/dev/i2c-1"), std::string::npos) << joined(r);
}

}  // namespace
