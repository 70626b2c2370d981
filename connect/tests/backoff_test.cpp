// The autoconnect back-off on an injected clock.
#include "Backoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono;
using Clock = Backoff::Clock;

// Runs passes every 100 ms from start for the given time, the modem online or not at each, and
// gives the time of every step since the one before, in tenths of a second.
std::vector<long> step_intervals(Backoff& backoff, Clock::time_point start, seconds span,
                                 bool (*online)(milliseconds since)) {
    std::vector<long> intervals;
    Clock::time_point last = start;
    for (milliseconds t{100}; t <= span; t += milliseconds(100)) {
        const Clock::time_point now = start + t;
        if (!backoff.due(now))
            continue;
        backoff.stepped(now, online(t));
        intervals.push_back(duration_cast<milliseconds>(now - last).count() / 100);
        last = now;
    }
    return intervals;
}

TEST(Backoff, DoublesUpTo80WhileOfflineAndResetsOnlyWhenOnline) {
    const Clock::time_point start{};
    Backoff offline(start);
    EXPECT_EQ(offline.period(), seconds(5));
    // Strictly more than the period: 5.1 s, 10.1 s, ... measured between steps.
    EXPECT_EQ(step_intervals(offline, start, seconds(250), [](milliseconds) { return false; }),
              (std::vector<long>{51, 101, 201, 401, 801, 801}));
    EXPECT_EQ(offline.period(), seconds(80));

    Backoff flapping(start);
    // Offline for 30 s, online after: back to 5 s at the first step that sees it online.
    EXPECT_EQ(step_intervals(flapping, start, seconds(50), [](milliseconds t) { return t > seconds(30); }),
              (std::vector<long>{51, 101, 201, 51, 51}));
    EXPECT_EQ(flapping.period(), seconds(5));
}

TEST(Backoff, PeriodSequence) {
    struct Case {
        std::vector<bool> online;  // the modem at each step
        std::vector<int> periods;  // the period after each step
    };
    const std::vector<Case> cases = {
        {{false, false, false, false, false, false}, {10, 20, 40, 80, 80, 80}},
        {{true, true}, {5, 5}},
        {{false, false, true, false}, {10, 20, 5, 10}},
    };
    for (const Case& c : cases) {
        Clock::time_point now{};
        Backoff backoff(now);
        for (size_t i = 0; i < c.online.size(); ++i) {
            now += backoff.period();
            EXPECT_FALSE(backoff.due(now)) << "exactly the period is not yet due";
            now += milliseconds(1);
            ASSERT_TRUE(backoff.due(now));
            backoff.stepped(now, c.online[i]);
            EXPECT_EQ(backoff.period().count(), c.periods[i]) << "step " << i;
        }
    }
}

}  // namespace
