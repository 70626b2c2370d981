#include "log/LogArchiver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/FileUtil.h"
#include "core/Root.h"
#include "services/Command.h"
#include "settings/Defaults.h"
#include "vornapp/Logger.h"

namespace {

std::string output(const std::string& command) {
    const auto result = execute_command_ret(command);
    EXPECT_EQ(result.code, 0) << command;
    std::string text;
    for (const auto& line : result.lines)
        text += line;
    return text;
}

// Entry names as `unzip -Z1` lists them, in archive order.
std::vector<std::string> entries(const std::string& zip) {
    std::vector<std::string> names;
    for (auto line : execute_command_ret("unzip -Z1 '" + zip + "'").lines) {
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        names.push_back(line);
    }
    return names;
}

// The size `unzip -l` lists for the entry whose name ends with suffix; -1 when there is none.
long long entry_size(const std::string& zip, const std::string& suffix) {
    for (const auto& line : execute_command_ret("unzip -l '" + zip + "'").lines) {
        std::istringstream fields(line);
        long long size;
        std::string date, time, name;
        if (fields >> size >> date >> time >> name && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            return size;
    }
    return -1;
}

struct Warnings : vornapp::ILogger {
    std::vector<std::string> lines;
    Warnings() { vornapp::Logger::_ilogger = this; }
    ~Warnings() override { vornapp::Logger::_ilogger = nullptr; }
    void setLevel(vornapp::level) override {}
    void log(vornapp::level lvl, const char* text) override {
        if (lvl == 3)
            lines.emplace_back(text);
    }
    void flush() override {}
};

class LogArchiverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(vornapp::write_file_atomic(vornapp::Defaults::log_path + "/vornapp.log", "link up\n"));
        ASSERT_TRUE(vornapp::write_file_atomic(vornapp::Defaults::log_path + "/reroveri.log",
                                               std::string(100000, 'r')));
        ASSERT_TRUE(vornapp::write_file_atomic(vornapp::Defaults::log_path + "/notes.txt", "not a log"));
        ASSERT_TRUE(vornapp::write_file_atomic(vornapp::root_path("/var/log/messages"), "kernel: boot\n"));
        ASSERT_TRUE(vornapp::write_file_atomic(vornapp::root_path("/var/log/messages.0"), "kernel: old\n"));
        ::mkdir(vornapp::root_path("/var/log/messages.d").c_str(), 0755);  // a folder is not a log
        ::mkdir(vornapp::root_path("/tmp").c_str(), 0755);
    }
    const std::vector<std::string> patterns{vornapp::Defaults::log_path + "/*.log",
                                            vornapp::root_path("/var/log/messages*")};
};

TEST_F(LogArchiverTest, ArchiveListsTheMatchingLogsUnderTheFolder) {
    const std::string name = LogArchiver::make_archive_name() + "_867530900000001";
    LogArchiver archiver(vornapp::root_path("/tmp") + "/" + name);
    archiver.addFiles(patterns);
    archiver.addFiles({vornapp::Defaults::log_path + "/vornapp.log"});  // matched again: added once
    std::string out;
    ASSERT_TRUE(archiver.create(out, "867530900000001", true));
    EXPECT_EQ(out, vornapp::root_path("/tmp/") + name + ".zip");

    EXPECT_EQ(entries(out), (std::vector<std::string>{"867530900000001/var/log/vornapp/reroveri.log",
                                                      "867530900000001/var/log/vornapp/vornapp.log",
                                                      "867530900000001/var/log/messages",
                                                      "867530900000001/var/log/messages.0"}));
    const std::string listing = output("unzip -l '" + out + "'");
    EXPECT_NE(listing.find("   100000 "), std::string::npos) << listing;
    EXPECT_NE(output("unzip -v '" + out + "'").find("Defl:"), std::string::npos);
    EXPECT_EQ(
        execute_command("unzip -p '" + out + "' 867530900000001/var/log/vornapp/reroveri.log | cmp - '" +
                        vornapp::Defaults::log_path + "/reroveri.log'"),
        0);
    EXPECT_EQ(output("unzip -p '" + out + "' 867530900000001/var/log/messages.0"), "kernel: old\n");
}

TEST_F(LogArchiverTest, StoredWithoutFolderWhenAsked) {
    LogArchiver archiver(vornapp::root_path("/tmp/plain"));
    archiver.addFiles({vornapp::root_path("/var/log/messages")});
    std::string out;
    ASSERT_TRUE(archiver.create(out, "", false));
    EXPECT_EQ(entries(out), std::vector<std::string>{"var/log/messages"});
    const std::string verbose = output("unzip -v '" + out + "'");
    EXPECT_NE(verbose.find("Stored"), std::string::npos) << verbose;
    EXPECT_EQ(verbose.find("Defl"), std::string::npos) << verbose;
}

TEST_F(LogArchiverTest, NothingToArchiveOrNowhereToWriteFails) {
    struct Case {
        std::string path;
        std::vector<std::string> patterns;
    };
    const Case cases[] = {
        {vornapp::root_path("/tmp/empty"), {vornapp::root_path("/var/log/none*")}},
        {vornapp::root_path("/no/such/folder/archive"), patterns},
    };
    for (const auto& c : cases) {
        LogArchiver archiver(c.path);
        archiver.addFiles(c.patterns);
        std::string out = "stale";
        EXPECT_FALSE(archiver.create(out, "1", true)) << c.path;
        EXPECT_EQ(out, "") << c.path;
        EXPECT_NE(::access((c.path + ".zip").c_str(), F_OK), 0) << c.path;
    }
}

TEST_F(LogArchiverTest, FileRemovedAfterAddingIsLeftOut) {
    LogArchiver archiver(vornapp::root_path("/tmp/rotated"));
    archiver.addFiles(patterns);
    ASSERT_EQ(::unlink(vornapp::root_path("/var/log/messages.0").c_str()), 0);
    std::string out;
    ASSERT_TRUE(archiver.create(out, "", true));
    EXPECT_EQ(entries(out).size(), 3u);
}

// A log of 2 GiB and more (sparse here) goes in at its size or, where libzip cannot read a file
// that large, is left out with a warning; never silently, and the other logs go in either way.
TEST_F(LogArchiverTest, LogOfTwoGibibytesGoesInOrIsLeftOutWithAWarning) {
    const std::string big = vornapp::Defaults::log_path + "/big.log";
    const long long size = (1LL << 31) + 4096;
    output("truncate -s " + std::to_string(size) + " '" + big + "'");

    Warnings warnings;
    LogArchiver archiver(vornapp::root_path("/tmp/big"));
    archiver.addFiles(patterns);
    std::string out;
    ASSERT_TRUE(archiver.create(out, "", true));
    const long long archived = entry_size(out, "/big.log");
    if (archived < 0 && sizeof(long) == 4) {  // a libzip with 32-bit file offsets
        EXPECT_EQ(warnings.lines,
                  std::vector<std::string>{"Log archive: leaving out '" + big + "': its " +
                                           std::to_string(size) + " bytes are more than libzip reads here"});
    } else {
        EXPECT_EQ(archived, size);
        EXPECT_TRUE(warnings.lines.empty());
    }
    EXPECT_EQ(entries(out).size(), archived < 0 ? 4u : 5u);
    ::unlink(big.c_str());
}

TEST(LogArchiver, ArchiveNameIsADateAndTime) {
    EXPECT_TRUE(std::regex_match(LogArchiver::make_archive_name(), std::regex("logs_[0-9]{8}_[0-9]{6}")));
}

}  // namespace
