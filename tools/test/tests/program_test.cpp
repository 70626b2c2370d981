// vornapp-test as a process on a board that vornapp-sim-board lays out (GPIO files, the replay
// camera or none, the simulated external module): the report it prints, the LEDs, the screen and
// the SIM slots it drives, its log and its exit codes. Screen pictures are kept in fixtures/
// (VORNAPP_UPDATE_GOLDEN=1 rewrites them).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "Emulator.h"
#include "PeerProcess.h"
#include "SimulatedModule.h"
#include "core/FileUtil.h"
#include "core/Root.h"
#include "gpio/GpioCtl.h"
#include "i2c/MSTool.h"
#include "i2c/SimulatedModule.h"
#include "vornapp/ExecArgv.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Waits, with a generous bound, until what() holds.
bool eventually(const std::function<bool()>& what, std::chrono::seconds bound = 30s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!what()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Runs a built program to its end: its exit code, -1 when it did not end within 30 s (it is killed).
int run(const std::vector<std::string>& program) {
    const std::vector<std::string> argv = emulated(program);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        const std::vector<char*> args = vornapp::exec_argv(argv);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string file(const std::string& path) {
    return vornapp::read_file(path).value_or("");
}

const GpioConfig kLedEth{"led-eth", "gpiochip1", 26, GpioConfig::Output};
const GpioConfig kLedMipi{"led-mipi", "gpiochip0", 5, GpioConfig::Output};

class HardwareTest : public ::testing::Test {
  protected:
    // Each test lays out its board under a root of its own, which the programs it starts inherit.
    void SetUp() override {
        static const std::string base = vornapp::root_dir();
        std::string root = base + "/board.XXXXXX";
        ASSERT_NE(::mkdtemp(root.data()), nullptr);
        ::setenv("VORNAPP_ROOT", root.c_str(), 1);
        module = vornapp::i2c::SimulatedModuleFiles("1");
    }

    void layOut(std::vector<std::string> args = {}) {
        args.insert(args.begin(), SIM_BOARD);
        ASSERT_EQ(run(args), 0);
    }

    void edit(const std::string& path, const std::function<void(json&)>& change) {
        json doc = json::parse(file(vornapp::root_path(path)));
        change(doc);
        ASSERT_TRUE(vornapp::write_file_atomic(vornapp::root_path(path), doc.dump()));
    }

    static std::string logPath(const std::string& suffix = "") {
        return vornapp::root_path("/var/log/vornapp/vornapp-test" + suffix + ".log");
    }

    json screenValues() const { return json::parse(file(module.screenValues), nullptr, false); }

    bool screenShows(const std::string& pointer, const json& value) const {
        const json v = screenValues();
        const json::json_pointer at(pointer);
        return v.is_object() && v.contains(at) && v.at(at) == value;
    }

    // The panel comes to show the kept picture.
    void expectPicture(const std::string& name) {
        const std::string fixture = std::string(HWTEST_FIXTURES) + "/screen-" + name + ".txt";
        if (std::getenv("VORNAPP_UPDATE_GOLDEN")) {
            std::this_thread::sleep_for(500ms);
            ASSERT_TRUE(module.picture());
            ASSERT_TRUE(vornapp::write_file_atomic(fixture, frame_art(*module.picture())));
            return;
        }
        const std::string kept = file(fixture);
        ASSERT_FALSE(kept.empty()) << fixture;
        std::string shown;
        EXPECT_TRUE(eventually([&] {
            auto picture = module.picture();
            shown = picture ? frame_art(*picture) : "";
            return shown == kept;
        })) << "screen differs from "
            << fixture << ":\n"
            << shown;
    }

    // What the program printed, once it is ended.
    static std::string output(PeerProcess& program) {
        program.stop();
        std::string text;
        while (auto line = program.readLine(5s))
            text += *line + "\n";
        return text;
    }

    vornapp::i2c::SimulatedModuleFiles module{"1"};  // under this test's root from SetUp on
};

TEST_F(HardwareTest, ReportsTheCameraAndDrivesLedsScreenAndSimSlots) {
    layOut({"--sims", "2"});
    PeerProcess program(emulated({HWTEST_PROGRAM, "-v"}));

    ASSERT_TRUE(eventually([&] { return screenShows("/stateInfo", "Testing..."); })) << file(logPath());
    const json start = screenValues();
    EXPECT_EQ(start["rtti"], -127);
    EXPECT_EQ(start["sinr"], -9.0);
    EXPECT_EQ(start["sims"], json::parse(R"({"1": {"inserted": false, "selected": false},
                                             "2": {"inserted": true, "selected": true}})"));
    expectPicture("slot2");
    EXPECT_EQ(file(module.selected), "2\n");
    EXPECT_EQ(file(module.version), "0120212200090100\n");  // firmware 1.9.0
    EXPECT_EQ(file(GpioCtl::simPath(kLedEth)), "0\n");
    EXPECT_EQ(file(GpioCtl::simPath(kLedMipi)), "0\n");

    // A card put in slot 1 shows from a next cycle on; slot 2 stays the selected one.
    ASSERT_TRUE(vornapp::write_file_atomic(module.cards, "1 2\n"));
    ASSERT_TRUE(eventually([&] { return screenShows("/sims/1/inserted", true); }));
    EXPECT_EQ(screenValues()["sims"], json::parse(R"({"1": {"inserted": true, "selected": false},
                                                      "2": {"inserted": true, "selected": true}})"));
    expectPicture("both-slots");
    EXPECT_EQ(file(module.selected), "2\n");

    // With -v every redraw is logged.
    EXPECT_TRUE(
        eventually([&] { return file(logPath()).find("[debug] display updated") != std::string::npos; }));

    // The report was whole before the module test began.
    const json sizes = json::parse(R"([{"width": 320, "height": 240}, {"width": 640, "height": 480},
                                       {"width": 1280, "height": 720}, {"width": 1920, "height": 1080}])");
    const json usb = {
        {"frameFormats", {{{"fourcc", "YUYV"}, {"description", "YUYV 4:2:2"}, {"frameSizes", sizes}}}}};
    const json csi = {{{"fourcc", "NV12"}, {"description", "Y/UV 4:2:0"}, {"frameSizes", sizes}}};
    const std::string device = "/dev/video0: Replay Camera (replay, usb-replay-1)\n";
    EXPECT_EQ(output(program), device +
                                   "Selected device path: /dev/video0\n"
                                   "Format: YUYV - YUYV 4:2:2\n"
                                   "  Size: 640x480\n" +
                                   usb.dump(4) + "\n" + device + csi.dump(4) + "\n");
}

TEST_F(HardwareTest, LeavesTheModuleAloneWhileAToolOperationHoldsIt) {
    layOut({"--sims", "2"});
    PeerProcess program(emulated({HWTEST_PROGRAM}));
    ASSERT_TRUE(eventually([&] { return screenShows("/stateInfo", "Testing..."); })) << file(logPath());
    {
        const auto lock = MSTool::lockModule(MSTool::kModuleWaitMs);  // as the module tool takes it
        ASSERT_TRUE(vornapp::write_file_atomic(module.cards, "1 2\n"));
        std::this_thread::sleep_for(500ms);  // ten of the program's cycles
        EXPECT_TRUE(screenShows("/sims/1/inserted", false)) << "a pass drove the module meanwhile";
    }
    EXPECT_TRUE(eventually([&] { return screenShows("/sims/1/inserted", true); })) << "the passes go on";
    program.stop();
}

TEST_F(HardwareTest, WithoutCameraLogsTheErrorsAndStillRunsTheModule) {
    for (const auto& entry : fs::directory_iterator("/dev"))
        if (entry.path().filename().string().rfind("video", 0) == 0)
            GTEST_SKIP() << "this machine has a video device: " << entry.path();
    layOut({"--camera", "v4l2", "--sims", ""});
    // The level is the program's own: a settings level that would drop errors changes nothing.
    edit("/opt/vornapp/settings.json", [](json& s) { s["loggerSettings"]["level"] = 5; });
    PeerProcess program(emulated({HWTEST_PROGRAM}));

    ASSERT_TRUE(eventually([&] { return screenShows("/stateInfo", "Testing..."); })) << file(logPath());
    EXPECT_TRUE(screenShows("/sims/2/inserted", false));
    // Slot 3 does not exist: the module's warning about it also flushes every line logged before.
    ASSERT_TRUE(vornapp::write_file_atomic(module.cards, "1 3\n"));
    ASSERT_TRUE(eventually([&] { return screenShows("/sims/1/inserted", true); }));
    ASSERT_TRUE(eventually(
        [&] { return file(logPath()).find("names slots other than 1 and 2") != std::string::npos; }));

    EXPECT_EQ(output(program), "Devices not found\n");  // and the CSI report's list is empty
    const std::string log = file(logPath());
    const auto usbError = log.find("[error] Error: USB devices not found!\n");
    EXPECT_NE(usbError, std::string::npos) << log;
    EXPECT_NE(log.find("[error] Error: Cannot open /dev/video0", usbError), std::string::npos) << log;
    EXPECT_EQ(log.find("display updated"), std::string::npos) << "debug line at level 2";
}

TEST_F(HardwareTest, LogFilesKeepTheirOwnLimits) {
    layOut();
    // Settings limits that would give other files: the program keeps 1 MiB and 3 files.
    edit("/opt/vornapp/settings.json", [](json& s) {
        s["loggerSettings"].update({{"maxSize", 1 << 26}, {"maxFiles", 1}});
    });
    const std::string full(1048576 - 64, 'x');
    ASSERT_TRUE(vornapp::write_file_atomic(logPath(), full));
    ASSERT_TRUE(vornapp::write_file_atomic(logPath(".1"), "one\n"));
    ASSERT_TRUE(vornapp::write_file_atomic(logPath(".2"), "two\n"));
    ASSERT_TRUE(vornapp::write_file_atomic(logPath(".3"), "three\n"));
    PeerProcess program(emulated({HWTEST_PROGRAM, "-v"}));

    ASSERT_TRUE(eventually([&] { return file(logPath(".1")).compare(0, full.size(), full) == 0; }));
    EXPECT_LE(fs::file_size(logPath(".1")), 1048576u);
    EXPECT_EQ(file(logPath(".2")), "one\n");
    EXPECT_EQ(file(logPath(".3")), "two\n");
    EXPECT_FALSE(fs::exists(logPath(".4")));
}

TEST_F(HardwareTest, ExitCodes) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* backend;  // the board's external-module backend
        int code;
        std::string logged;
    } cases[] = {
        {"unknown option", {"--bogus"}, "file", static_cast<int>(CLI::ExitCodes::ExtrasError), ""},
        // No i2c device under the root: the bus cannot be opened.
        {"bus missing",
         {},
         "i2c",
         1,
         "[error] i2c bus " + vornapp::root_path("/dev/i2c-1") + ": No such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layOut();
        edit("/opt/vornapp/board.json", [&](json& b) { b["externalModuleBackend"] = c.backend; });
        std::vector<std::string> argv{HWTEST_PROGRAM};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run(argv), c.code);
        EXPECT_NE(file(logPath()).find(c.logged), std::string::npos) << file(logPath());
    }
}

}  // namespace
