#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "CapturedLog.h"
#include "ChildProcesses.h"
#include "core/FileUtil.h"
#include "settings/Parameters.h"

namespace {

std::string store_path(const char* name) {
    return std::string(std::getenv("VORNAPP_ROOT")) + "/" + name + "/settings.json";
}

TEST(Parameters, DefaultsBeforeAnyStoreAndRoundTrip) {
    const auto path = store_path("roundtrip");
    Parameters p(path);
    EXPECT_EQ(p.loggerSettings().level, 2);  // usable before init, no file yet
    EXPECT_EQ(p.crsfMode(), CrsfSettings::CrsfMode::RX);

    auto camera = p.cameraSettings();
    camera.maxBitrate = 6000;
    camera.codec = CameraSettings::H265;
    p.setCameraSettings(camera);
    p.setCrsfSerialPath("/dev/ttyS4");
    p.setCrsfMode(CrsfSettings::CrsfMode::TX);
    ASSERT_TRUE(p.save());

    Parameters q(path);
    ASSERT_TRUE(q.init());
    EXPECT_EQ(q.cameraSettings().maxBitrate, 6000u);
    EXPECT_EQ(q.cameraSettings().codec, CameraSettings::H265);
    EXPECT_EQ(q.cameraSettings().fps, 30u);  // untouched fields keep their values
    EXPECT_EQ(q.crsfSerialPath(), "/dev/ttyS4");
    EXPECT_EQ(q.crsfMode(), CrsfSettings::CrsfMode::TX);
    EXPECT_EQ(q.asJson()["cameraSettings"]["codec"], "H265");
}

TEST(Parameters, MergeKeepsOtherFieldsAndResetRestoresDefaults) {
    const auto path = store_path("merge");
    Parameters p(path);
    p.merge("serverSettings", {{"token", "abc"}, {"extra", 7}});
    p.merge("serverSettings", {{"token", "ignored"}, {"region", "eu"}}, false);
    ASSERT_TRUE(p.save());
    Parameters q(path);
    q.init();
    auto server = q.serverSettings();
    EXPECT_EQ(server.token, "abc");
    EXPECT_EQ(server.url, ServerSettings{}.url);
    EXPECT_EQ(q.asJson()["serverSettings"]["extra"], 7);
    EXPECT_EQ(q.asJson()["serverSettings"]["region"], "eu");

    ASSERT_TRUE(q.resetToDefault());
    Parameters r(path);
    r.init();
    EXPECT_EQ(r.asJson(), Parameters::defaults());
}

TEST(Parameters, MergeRefusesWhatIsNotAnObjectForAGroup) {
    const auto path = store_path("merge-refused");
    Parameters p(path);
    p.merge("serverSettings", {{"token", "abc"}});
    for (const auto& doc : {nlohmann::json(), nlohmann::json::array({1, 2}), nlohmann::json("text"),
                            nlohmann::json(7), nlohmann::json(true)}) {
        EXPECT_FALSE(p.merge("serverSettings", doc)) << doc.dump();
        EXPECT_FALSE(p.merge("serverSettings", doc, false)) << doc.dump();
    }
    ASSERT_TRUE(p.save());
    Parameters q(path);
    q.init();
    EXPECT_EQ(q.serverSettings().token, "abc");
    EXPECT_EQ(q.serverSettings().url, ServerSettings{}.url);
    // A key that holds no group still takes any value.
    EXPECT_TRUE(q.merge("camUrl", "rtsp://127.0.0.1:8554/cam"));
    EXPECT_EQ(q.camUrl(), "rtsp://127.0.0.1:8554/cam");
}

TEST(Parameters, CorruptStoreIsReportedMovedAsideAndReplacedByDefaults) {
    const auto path = store_path("corrupt");
    ASSERT_TRUE(vornapp::write_file_atomic(path, "{\"cameraSettings\": {"));
    Parameters p(path);
    EXPECT_FALSE(p.init());
    EXPECT_EQ(p.asJson(), Parameters::defaults());
    EXPECT_TRUE(std::filesystem::exists(path + ".corrupt"));

    // A group of the wrong type falls back to that group's defaults only.
    ASSERT_TRUE(
        vornapp::write_file_atomic(path, R"({"loggerSettings": {"level": "loud"}, "mavBaud": 57600})"));
    EXPECT_TRUE(p.init());
    EXPECT_EQ(p.loggerSettings().level, 2);
    EXPECT_EQ(p.mavBaud(), 57600u);
}

// Each getter reports a setting of the wrong type once per read and gives its default; the other
// settings keep their stored values.
TEST(Parameters, SettingOfTheWrongTypeIsReportedAndGivesItsDefault) {
    const auto path = store_path("wrong-type");
    ASSERT_TRUE(vornapp::write_file_atomic(path, R"({"camUrl": 5, "mavBaud": "fast", "crsfBaud": [1],
        "crsfMode": 2, "loggerSettings": {"level": "loud"}, "mavSerialPath": "/dev/ttyS7",
        "crsfSerialPath": "/dev/ttyS8"})"));
    Parameters p(path);
    ASSERT_TRUE(p.init());
    CapturedLog log;
    const nlohmann::json defaults = Parameters::defaults();
    EXPECT_EQ(p.camUrl(), defaults["camUrl"]);
    EXPECT_EQ(p.mavBaud(), defaults["mavBaud"]);
    EXPECT_EQ(p.crsfBaud(), defaults["crsfBaud"]);
    EXPECT_EQ(p.crsfMode(), CrsfSettings::CrsfMode::RX);
    EXPECT_EQ(p.loggerSettings().level, LoggerSettings{}.level);
    for (const char* key : {"camUrl", "mavBaud", "crsfBaud", "crsfMode", "loggerSettings"})
        EXPECT_EQ(log.count(4, {std::string("settings '") + key + "'"}), 1u) << key;
    EXPECT_EQ(log.lines.size(), 5u);

    EXPECT_EQ(p.mavSerialPath(), "/dev/ttyS7");
    EXPECT_EQ(p.crsfSerialPath(), "/dev/ttyS8");
    EXPECT_EQ(log.lines.size(), 5u);
}

TEST(Parameters, KilledWriterNeverLeavesATornStore) {
    const auto path = store_path("killed");
    for (int round = 0; round < 20; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            Parameters p(path);
            for (int i = 0;; ++i) {
                auto s = p.serverSettings();
                s.token = std::string(1000 + (i % 500), 'x');
                p.setServerSettings(s);
                p.save();
            }
        }
        usleep(2000 + round * 500);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        Parameters reader(path);
        EXPECT_TRUE(reader.init()) << "round " << round;
        EXPECT_FALSE(std::filesystem::exists(path + ".corrupt"));
    }
}

TEST(Parameters, ConcurrentWritersOfDifferentGroupsKeepBoth) {
    const auto path = store_path("concurrent");
    constexpr int kSaves = 60;
    ASSERT_TRUE(run_in_children(2, [&](int w) {
        Parameters p(path);
        for (int i = 1; i <= kSaves; ++i) {
            if (w == 0) {
                auto c = p.cameraSettings();
                c.fps = i;
                p.setCameraSettings(c);
            } else {
                p.setMavBaud(i);
            }
            if (!p.save())
                return false;
        }
        return true;
    }));
    Parameters p(path);
    ASSERT_TRUE(p.init());
    EXPECT_EQ(p.cameraSettings().fps, static_cast<uint32_t>(kSaves));
    EXPECT_EQ(p.mavBaud(), static_cast<uint32_t>(kSaves));
}

}  // namespace
