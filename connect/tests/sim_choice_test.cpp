// SIM power and SIM selection of the external-module thread.
#include "SimChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks how SIM power is decided and which SIM is then selected. The first test feeds
// decide_sim_power single, independent input sets. The selection cases go through run, which
// drives one SimChoice over successive cycles, so a preference changed in one cycle shows in the
// next. The last test joins both halves: each decided power goes into select and into the next
// decision.
TEST(SimPower, ForcedCountdownRcSwitchAndAutomatic) {
    struct Case {
        const char* name;
        // Power state before the decision. While a forced countdown runs with powerSimChannel 0,
        // this state is handed back unchanged, so false stays off and true stays on. With channel
        // 7 the switch decides instead, even while counting.
        bool current;
        SimPowerInputs in;  // forcedSim, powerSimEnable, countdown, powerSimChannel, elapsed
        bool power;
        // Countdown minus elapsed while a SIM is forced, and 0 once it has run out: 30 - 12 = 18,
        // while 30 with 40 elapsed gives 0.
        uint64_t remaining;
    };
    const std::vector<Case> cases = {
        {"automatic powers", false, {0, 0, 0, 0, 0}, true, 0},
        {"automatic ignores the countdown", false, {0, 0, 30, 0, 3}, true, 0},
        {"forced keeps the power off while counting", false, {2, 0, 30, 0, 0}, false, 30},
        {"forced keeps the power on while counting", true, {2, 0, 30, 0, 12}, true, 18},
        {"last second of the countdown", false, {2, 0, 30, 0, 29}, false, 1},
        {"countdown run out", false, {2, 0, 30, 0, 30}, true, 0},
        {"forced without countdown", false, {1, 0, 0, 0, 0}, true, 0},
        {"forced 3 is powered like any forced SIM", false, {3, 0, 0, 0, 5}, true, 0},
        {"RC switch off, automatic", true, {0, 0, 0, 7, 0}, false, 0},
        {"RC switch on, automatic", false, {0, 1, 0, 7, 0}, true, 0},
        {"RC switch on while counting", false, {2, 1, 30, 7, 10}, true, 20},
        {"RC switch off after the countdown", true, {2, 0, 30, 7, 40}, false, 0},
    };
    for (const Case& c : cases) {
        const SimPowerDecision d = decide_sim_power(c.current, c.in);
        EXPECT_EQ(d.simPower, c.power) << c.name;
        EXPECT_EQ(d.countdownRemaining, c.remaining) << c.name;
    }
}

// One cycle's inputs and the selection it must give.
struct Cycle {
    bool inserted1, inserted2;
    uint8_t forcedSim;
    bool power, noData;
    bool selected1, selected2;
    // Expected return value of select. The cycle is const, so the result is the only way to learn
    // that the no-data condition was used up.
    bool clearsNoData;
};

void run(const char* name, const std::vector<Cycle>& cycles) {
    SimChoice choice;
    for (size_t i = 0; i < cycles.size(); ++i) {
        const Cycle& c = cycles[i];
        choice.sims()[1].inserted = c.inserted1;
        choice.sims()[2].inserted = c.inserted2;
        EXPECT_EQ(choice.select(c.forcedSim, c.power, c.noData), c.clearsNoData) << name << ", cycle " << i;
        EXPECT_EQ(choice.sims().at(1).selected, c.selected1) << name << ", cycle " << i;
        EXPECT_EQ(choice.sims().at(2).selected, c.selected2) << name << ", cycle " << i;
    }
}

TEST(SimSelection, Cases) {
    run("both inserted, no-data twice",
        {{true, true, 0, true, false, true, false, false},
         {true, true, 0, true, true, true, false, true},    // cleared; the swap waits a cycle
         {true, true, 0, true, false, false, true, false},  // SIM 2 from the next cycle
         {true, true, 0, true, false, false, true, false},  // and stays
         {true, true, 0, true, true, false, true, true},
         {true, true, 0, true, false, true, false, false}});  // SIM 1 back
    run("SIM 1 missing", {{false, true, 0, true, false, false, true, false}});
    run("no SIM inserted", {{false, false, 0, true, false, false, false, false}});
    // The first cycle makes SIM 2 preferred; it is gone in the second, so SIM 1 is selected again.
    run("preferred SIM 2 missing after a swap",
        {{true, true, 0, true, true, true, false, true}, {true, false, 0, true, false, true, false, false}});
    run("automatic selection does not wait for power", {{true, true, 0, false, false, true, false, false}});
    run("forced SIM 2 follows the power", {{true, true, 2, false, false, false, false, false},
                                           {true, true, 2, true, false, false, true, false}});
    run("forced SIM 2 not inserted is still routed", {{true, false, 2, true, false, false, true, false}});
    run("forced 3 selects none", {{true, true, 3, true, false, false, false, false}});
    // Had the forced cycle acted on no-data, the automatic cycle after it would select SIM 2.
    run("no-data is left alone while a SIM is forced",
        {{true, true, 1, true, true, true, false, false}, {true, true, 0, true, false, true, false, false}});
}

// Forced SIM 2 with a 30 s countdown and no RC switch: no power and no SIM until it has run out,
// the screen counting down from 30.
TEST(SimSelection, ForcedSimCountdown) {
    SimChoice choice;
    choice.sims()[1].inserted = true;
    choice.sims()[2].inserted = true;
    bool power = false;
    for (uint64_t elapsed = 0; elapsed <= 31; ++elapsed) {
        // The previous result goes back in as the current state. Starting from false, the power
        // stays off up to elapsed 29, with 1 left, and comes on at 30.
        const SimPowerDecision d = decide_sim_power(power, {2, 0, 30, 0, elapsed});
        power = d.simPower;
        choice.select(2, power, false);
        const bool counting = elapsed < 30;
        // The subtraction is unsigned, so at elapsed 31 it would wrap to a huge number without the
        // condition.
        EXPECT_EQ(d.countdownRemaining, counting ? 30 - elapsed : 0) << elapsed;
        EXPECT_EQ(power, !counting) << elapsed;
        EXPECT_FALSE(choice.sims().at(1).selected) << elapsed;
        EXPECT_EQ(choice.sims().at(2).selected, !counting) << elapsed;
    }
}

}  // namespace
