#include "bitrate/AdaptiveBitrateController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Info = AdaptiveBitrateController::BitrateInfo;

Info report(int32_t available, int32_t incoming, uint8_t valid = 1) {
    return Info(AdaptiveBitrateController::BitrateInfoData{valid, available, incoming});
}

// A window far longer than a test, so that only explicit calculate() calls report.
struct Results {
    AdaptiveBitrateController controller{std::chrono::hours(1)};
    std::vector<AdaptiveBitrateController::BitrateInfoData> seen;
    Results() {
        controller.onCalculated([this](const Info& info) { seen.push_back(info.data); });
    }
};

TEST(AdaptiveBitrateController, ResultStartsWithTheNineByteRecord) {
    Info info = report(2000, 1800);
    unsigned char bytes[9];
    std::memcpy(bytes, &info, sizeof bytes);
    const unsigned char expected[9] = {0x01, 0xD0, 0x07, 0x00, 0x00, 0x08, 0x07, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof bytes));
}

TEST(AdaptiveBitrateController, EachWindowReportsTheLowestAvailableSmoothedOnTheWayUp) {
    Results r;
    EXPECT_FALSE(r.controller.calculate());  // nothing reported yet
    EXPECT_TRUE(r.seen.empty());

    struct Window {
        std::vector<Info> reports;
        int32_t available, incoming;
    };
    const Window windows[] = {
        {{report(1500, 1200), report(900, 800), report(2000, 1900)}, 900, 800},
        {{report(2100, 2000)}, 900 + 300, 2000},  // a rise moves a quarter of the way
        {{report(2100, 2000)}, 1200 + 225, 2000},
        {{report(500, 450), report(3000, 2900)}, 500, 450},   // a drop is taken at once
        {{report(100, 100, 0), report(600, 580)}, 525, 580},  // invalid reports are ignored
    };
    for (const Window& w : windows) {
        for (const Info& info : w.reports)
            r.controller.addBitrate(info);
        ASSERT_TRUE(r.controller.calculate());
        ASSERT_FALSE(r.seen.empty());
        // Copies: the packed record's fields are not aligned for a reference.
        const auto result = r.seen.back();
        EXPECT_EQ(int{result.valid}, 1);
        EXPECT_EQ(int32_t{result.available}, w.available);
        EXPECT_EQ(int32_t{result.incoming}, w.incoming);
    }
    EXPECT_FALSE(r.controller.calculate());  // an empty window reports nothing
    EXPECT_EQ(r.seen.size(), 5u);
}

TEST(AdaptiveBitrateController, ReportsOnItsOwnThreadOncePerWindow) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int32_t> seen;
    auto controller = std::make_unique<AdaptiveBitrateController>(std::chrono::milliseconds(20));
    controller->onCalculated([&](const Info& info) {
        std::lock_guard<std::mutex> lock(m);
        seen.push_back(int32_t{info.data.available});
        cv.notify_all();
    });
    std::vector<std::thread> viewers;
    for (int v = 0; v < 4; ++v)
        viewers.emplace_back([&, v] {
            for (int i = 0; i < 50; ++i)
                controller->addBitrate(report(1000 + v, 900));
        });
    for (auto& t : viewers)
        t.join();
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return !seen.empty(); }));
        EXPECT_EQ(seen.front(), 1000);
    }
    controller.reset();  // joins the reporting thread
}

}  // namespace
