// The local flash and the digest sidecars, with a fake MTD tool under the unit root that records
// its arguments and exits as told.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Options.h"
#include "Updater.h"
#include "core/FileUtil.h"
#include "core/Root.h"
#include "core/md5sum.h"
#include "module/ExternalModule.h"

namespace {

namespace fs = std::filesystem;

std::string unit(const std::string& path) {
    return vornapp::root_path(path);
}

std::string file_text(const std::string& path) {
    return vornapp::read_file(path).value_or("<missing>");
}

void write(const std::string& path, const std::string& content) {
    ASSERT_TRUE(vornapp::write_file_atomic(path, content));
}

// The MTD tool: appends its arguments to mtd.calls; erase.exit and write.exit hold the exit value
// of each action, delay the seconds it takes.
void install_fake_mtd() {
    const std::string tool = unit("/usr/bin/mtd");
    write(tool,
          "#!/bin/sh\n"
          "here=$(dirname \"$0\")\n"
          "echo \"$*\" >> \"$here/mtd.calls\"\n"
          "sleep \"$(cat \"$here/delay\" 2>/dev/null || echo 0)\"\n"
          "exit \"$(cat \"$here/$1.exit\" 2>/dev/null || echo 0)\"\n");
    ::chmod(tool.c_str(), 0755);
}

std::vector<std::string> mtd_calls() {
    std::vector<std::string> calls;
    std::ifstream in(unit("/usr/bin/mtd.calls"));
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    return calls;
}

// A path of about length characters under the root, in folders short enough for the file system.
std::string long_path(size_t length, const std::string& name) {
    std::string path = unit("");
    while (path.size() + name.size() + 1 < length)
        path += "/" + std::string(std::min<size_t>(200, length - path.size() - name.size() - 2), 'd');
    fs::create_directories(path);
    return path + "/" + name;
}

struct FlashCase {
    const char* name;
    const char* sidecar;  // "digest", "DIGEST" (upper case), "digest\n", "none" or a literal text
    bool image = true;
    bool force = false;
    const char* eraseExit = "0";
    const char* writeExit = "0";
    size_t eraseCommand = 0;  // a device path that makes the erase command this long, 0 for /dev/mtd0
    size_t writeCommand = 0;  // an image path that makes the write command this long, 0 for the default
    int result = 0;
    int calls = 0;                // 0 none, 1 erase only, 2 erase and write
    bool sidecarWritten = false;  // the sidecar holds the image's digest afterwards
    uint8_t state = UpdaterState::Done;
};

void PrintTo(const FlashCase& c, std::ostream* out) {
    *out << c.name;
}

class Flash : public ::testing::TestWithParam<FlashCase> {};

TEST_P(Flash, FlashesOnlyWhatNeedsIt) {
    const FlashCase& c = GetParam();
    install_fake_mtd();
    write(unit("/usr/bin/erase.exit"), c.eraseExit);
    write(unit("/usr/bin/write.exit"), c.writeExit);
    const std::string tool = unit("/usr/bin/mtd");
    const std::string device =
        c.eraseCommand ? long_path(c.eraseCommand - (tool + " erase ").size(), "mtd0") : unit("/dev/mtd0");
    const std::string image =
        c.writeCommand ? long_path(c.writeCommand - (tool + " write  " + device).size(), "image.img")
                       : unit("/firmware/sysimage-nand.img");
    if (c.image)
        write(image, "nand image bytes");
    const std::string digest = md5sum(image);
    const std::string sidecar = c.sidecar;
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char ch) { return std::toupper(ch); });
    if (sidecar != "none") {
        write(image + ".md5", sidecar == "digest"     ? digest
                              : sidecar == "DIGEST"   ? upper
                              : sidecar == "digest\n" ? digest + "  sysimage-nand.img\n"
                                                      : sidecar);
    }
    const std::string sidecarBefore = file_text(image + ".md5");

    Options::force = c.force;
    auto updater = std::make_shared<Updater>();
    EXPECT_EQ(updater->updateLocal(device, image), c.result);
    Options::force = false;
    EXPECT_EQ(updater->getState(), c.state);

    std::vector<std::string> expected;
    if (c.calls >= 1)
        expected.push_back("erase " + device);
    if (c.calls >= 2)
        expected.push_back("write " + image + " " + device);
    EXPECT_EQ(mtd_calls(), expected);
    EXPECT_EQ(file_text(image + ".md5"), c.sidecarWritten ? digest : sidecarBefore);
}

const std::string kZeros(32, '0');

INSTANTIATE_TEST_SUITE_P(
    Updater, Flash,
    ::testing::Values(
        // A matching sidecar: nothing flashed, the sidecar written again.
        FlashCase{"Matches", "digest", true, false, "0", "0", 0, 0, 0, 0, true, UpdaterState::Done},
        FlashCase{"MatchesWithNameAndLineEnd", "digest\n", true, false, "0", "0", 0, 0, 0, 0, true,
                  UpdaterState::Done},
        FlashCase{"Differs", "00000000000000000000000000000000", true, false, "0", "0", 0, 0, 0, 2, true,
                  UpdaterState::Done},
        FlashCase{"UpperCaseNeverMatches", "DIGEST", true, false, "0", "0", 0, 0, 0, 2, true,
                  UpdaterState::Done},
        FlashCase{"NoSidecar", "none", true, false, "0", "0", 0, 0, 0, 2, true, UpdaterState::Done},
        FlashCase{"ForceFlashesAMatch", "digest", true, true, "0", "0", 0, 0, 0, 2, true, UpdaterState::Done},
        FlashCase{"EraseFails", "00000000000000000000000000000000", true, false, "1", "0", 0, 0, 3, 1, false,
                  UpdaterState::Error},
        FlashCase{"WriteFails", "00000000000000000000000000000000", true, false, "0", "1", 0, 0, 4, 2, false,
                  UpdaterState::Error},
        FlashCase{"MissingImage", "none", false, false, "0", "0", 0, 0, 2, 0, false, UpdaterState::Error},
        // A command of 1024 bytes or more is not run.
        FlashCase{"EraseCommandTooLong", "none", true, false, "0", "0", 1024, 0, 3, 0, false,
                  UpdaterState::Error},
        FlashCase{"WriteCommandTooLong", "none", true, false, "0", "0", 0, 1024, 4, 1, false,
                  UpdaterState::Error},
        FlashCase{"WriteCommandJustFits", "none", true, false, "0", "0", 0, 1023, 0, 2, true,
                  UpdaterState::Done}),
    [](const ::testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.name); });

// The status lines the record shows, in order, while work runs on another thread.
class StatusWatch {
  public:
    StatusWatch()
        : m_thread([this] {
              while (!m_stop) {
                  vornapp::ExternalModuleData data;
                  if (vornapp::SharedExternalModule::read(data) &&
                      data.stateSource == static_cast<uint8_t>(vornapp::StateSource::Updater)) {
                      const std::string status(data.statusStr);
                      if (m_seen.empty() || m_seen.back() != status)
                          m_seen.push_back(status);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    std::vector<std::string> stop() {
        m_stop = true;
        m_thread.join();
        return m_seen;
    }

  private:
    std::atomic<bool> m_stop{false};
    std::vector<std::string> m_seen;
    std::thread m_thread;
};

TEST(Updater, SlowFlashShowsEachStep) {
    install_fake_mtd();
    write(unit("/usr/bin/delay"), "1");
    const std::string image = unit("/firmware/sysimage-nand.img");
    write(image, "nand image bytes");
    StatusWatch watch;
    {
        auto updater = std::make_shared<Updater>();
        EXPECT_EQ(updater->updateLocal(unit("/dev/mtd0"), image), 0);
    }
    // "Checking..." lasts only until the flash starts, so the status task may not get to show it.
    auto seen = watch.stop();
    if (!seen.empty() && seen.front() == "Checking...")
        seen.erase(seen.begin());
    EXPECT_EQ(seen, (std::vector<std::string>{"Erasing...", "Writing...", "Done"}));
}

TEST(Updater, StatusLineFollowsTheState) {
    struct Case {
        uint8_t state;
        std::string error;
        std::string status;
    };
    const Case cases[] = {
        {UpdaterState::Done, "", "Done"},
        {UpdaterState::Downloading, "", "Downloading..."},
        {UpdaterState::Error, "Hashsum not ok (md5sum)", "Error: Hashsum not o"},  // cut to the line's 20
        {UpdaterState::Writing, "", "Writing..."},
        {7, "", "Writing..."},  // a state without a text leaves the line as it was
        {UpdaterState::Error, "short", "Error: short"},
    };
    auto updater = std::make_shared<Updater>();
    for (const auto& c : cases) {
        updater->setError(c.error);
        updater->setState(c.state);
        vornapp::ExternalModuleData data{};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            vornapp::SharedExternalModule::read(data);
            if (data.state == c.state && c.status == data.statusStr)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(data.stateSource, static_cast<uint8_t>(vornapp::StateSource::Updater));
        EXPECT_EQ(data.state, c.state);
        EXPECT_STREQ(data.statusStr, c.status.c_str()) << int(c.state);
    }
    // The last state is shown once the updater is gone, even when set just before its end.
    updater->setState(UpdaterState::Checking);
    updater.reset();
    vornapp::ExternalModuleData data{};
    ASSERT_TRUE(vornapp::SharedExternalModule::read(data));
    EXPECT_STREQ(data.statusStr, "Checking...");
}

TEST(Updater, SidecarThatCannotBeWrittenIsAFailure) {
    auto updater = std::make_shared<Updater>();
    const std::string image = unit("/firmware/image.img");
    write(image, "bytes");
    EXPECT_TRUE(updater->writeMd5(image));
    EXPECT_EQ(file_text(image + ".md5"), md5sum(image));
    EXPECT_EQ(updater->checkMd5(image), 0);

    fs::remove(image + ".md5");
    fs::create_directories(image + ".md5");  // a folder in the sidecar's place
    updater->setState(UpdaterState::Done);
    EXPECT_FALSE(updater->writeMd5(image));
    EXPECT_EQ(updater->getState(), UpdaterState::Error);

    updater->setState(UpdaterState::Done);
    EXPECT_FALSE(updater->writeMd5(unit("/firmware/missing.img")));
    EXPECT_EQ(updater->getState(), UpdaterState::Error);
}

}  // namespace
