// The bitrate listener calls back on its own thread for each change of the record file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ScratchDir.h"
#include "bitrate/AdaptiveBitrateListener.h"

namespace fs = std::filesystem;

namespace {

class ListenerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch_dir("abr");
        path_ = dir_ + "/sub/abr.lock";  // the folder does not exist yet
    }

    void write_record(uint8_t valid, int32_t available) {
        BitrateInfoData d{valid, available, 0};
        std::ofstream(path_, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<char*>(&d), sizeof(d));
    }

    // Waits up to 5 s for the count to reach n.
    static bool wait_for(const std::atomic<int>& count, int n) {
        for (int i = 0; i < 500 && count.load() < n; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return count.load() >= n;
    }

    std::string dir_;
    std::string path_;
};

TEST_F(ListenerTest, CallsBackOncePerWriteAndNotForReads) {
    AdaptiveBitrateListener listener(path_);
    std::atomic<int> calls{0};
    std::atomic<int32_t> seen{0};
    listener.onCalculated([&](AdaptiveBitrateController::BitrateInfo& filled) {
        BitrateInfoData& info = filled.data;
        // Read the way a locked reader does: open read-write, read, close.
        int fd = open(path_.c_str(), O_RDWR);
        if (fd >= 0) {
            if (read(fd, &info, sizeof(info)) != sizeof(info))
                info = {};
            close(fd);
        }
        seen = info.available;
        ++calls;
    });
    ASSERT_TRUE(listener.startListen());
    ASSERT_TRUE(fs::is_directory(dir_ + "/sub"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), 0) << "no file yet";

    write_record(1, 1500);
    ASSERT_TRUE(wait_for(calls, 1));
    EXPECT_EQ(seen.load(), 1500);
    write_record(1, 900);
    ASSERT_TRUE(wait_for(calls, 2));
    EXPECT_EQ(seen.load(), 900);
    EXPECT_EQ(static_cast<int32_t>(listener.last().available), 900);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(calls.load(), 2) << "the callback's own reads cause no calls";

    std::ofstream(dir_ + "/sub/other") << "x";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), 2) << "other files in the folder";

    listener.stopListen();
    write_record(1, 100);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), 2) << "stopped";
}

TEST_F(ListenerTest, CallsBackAtStartWhenARecordIsThere) {
    fs::create_directories(dir_ + "/sub");
    write_record(1, 2000);
    AdaptiveBitrateListener listener(path_);
    std::atomic<int> calls{0};
    listener.onCalculated([&](AdaptiveBitrateController::BitrateInfo&) { ++calls; });
    ASSERT_TRUE(listener.startListen());
    EXPECT_TRUE(wait_for(calls, 1));
}

TEST_F(ListenerTest, UnwatchableFolderIsReportedNotFatal) {
    AdaptiveBitrateListener listener("/proc/self/no/such/abr.lock");
    EXPECT_FALSE(listener.startListen());
    listener.stopListen();
}

}  // namespace
