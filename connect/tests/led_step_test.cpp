// The LED step on the simulated module's LED: colours by the writer's state, blink phases.
#include "LedStep.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SimulatedModuleBoard.h"
#include "core/FileUtil.h"
#include "i2c/SimulatedModule.h"

namespace {

const char* const kRed = "15 0 0";
const char* const kBlue = "0 0 15";
const char* const kGreen = "0 15 0";
const char* const kAmber = "15 6 0";
const char* const kOff = "0 0 0";

class LedStepTest : public SimulatedModuleBoard, public ::testing::Test {
  protected:
    std::string colour() const {
        // An unreadable file gives "none", which equals no expected colour, so the comparison
        // fails with a readable text.
        std::string text = vornapp::read_file(files.led).value_or("none");
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text;
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void setColour(const char* rgb) {
        ASSERT_TRUE(vornapp::write_file_atomic(files.led, std::string(rgb) + "\n"));
    }

    vornapp::i2c::SimulatedModuleFiles files{"1"};
    RGBLedI2C led{"1"};
};

TEST_F(LedStepTest, ColoursByStateAndBlinkPhase) {
    using Call = std::pair<uint8_t, uint8_t>;  // state source, state
    struct Case {
        const char* name;
        std::vector<Call> calls;
        std::vector<const char*> colours;  // after each call
    };
    // The link client's phase starts at true, the updater's at false. So in "phases apart" the
    // link client lights magenta, the updater gives its second colour and then its first, and the
    // link client, only one call on, is dark.
    const std::vector<Case> cases = {
        {"link INIT", {{4, 0}, {4, 0}}, {kRed, kRed}},
        {"link BIND blinks magenta", {{4, 1}, {4, 1}, {4, 1}}, {"15 0 15", kOff, "15 0 15"}},
        {"link AUTH blinks yellow", {{4, 2}, {4, 2}}, {"15 15 0", kOff}},
        {"link CONNECTED", {{4, 3}, {4, 3}}, {kGreen, kGreen}},
        {"link RESET blinks white", {{4, 4}, {4, 4}}, {"15 15 15", kOff}},
        {"link other state", {{4, 9}}, {kOff}},
        {"updater done", {{1, 0}, {1, 0}}, {kBlue, kBlue}},
        {"updater checking", {{1, 1}, {1, 1}}, {kGreen, kRed}},  // its phase starts at 0
        {"updater erasing", {{1, 2}, {1, 2}}, {kRed, kAmber}},
        {"updater writing", {{1, 3}, {1, 3}}, {kOff, kAmber}},
        {"updater downloading", {{1, 4}, {1, 4}}, {kGreen, kAmber}},
        {"updater error", {{1, 254}, {1, 254}}, {kRed, kRed}},
        {"updater other state", {{1, 7}}, {kOff}},
        // Each table keeps its own phase: the updater's calls do not move the link client's.
        {"phases apart", {{4, 1}, {1, 1}, {1, 1}, {4, 1}}, {"15 0 15", kGreen, kRed, kOff}},
        // Another source, the initial 0xFE among them, leaves the LED and the phases alone.
        {"other sources", {{0xFE, 0xFE}, {0, 3}, {2, 0}, {4, 1}}, {"1 2 3", "1 2 3", "1 2 3", "15 0 15"}},
    };
    for (const Case& c : cases) {
        // No state gives 1 2 3, so an LED that was left alone can be told from one that was
        // switched off.
        setColour("1 2 3");
        // A new step per case brings both phases back to their start; with a shared one the
        // expected colours would depend on the cases before.
        LedStep step(led.make_ctl());
        // A shorter colour list would be read past its end in the loop, so a mismatch ends the
        // test here.
        ASSERT_EQ(c.calls.size(), c.colours.size()) << c.name;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            step.update_led(c.calls[i].first, c.calls[i].second);
            EXPECT_EQ(colour(), c.colours[i]) << c.name << ", call " << i;
        }
    }
}

TEST_F(LedStepTest, NothingHappensOnceTheControlIsGone) {
    setColour("1 2 3");
    std::weak_ptr<RGBLedCtl> weak;
    {
        RGBLedI2C gone("1");
        weak = gone.make_ctl();
    }
    // If the control were still alive, the check below would say nothing about the expired case.
    ASSERT_TRUE(weak.expired());
    LedStep step(weak);
    // Source 4 with state 3 is steady green, so a call that got through would change the file at
    // either phase.
    step.update_led(4, 3);
    EXPECT_EQ(colour(), "1 2 3");
}

}  // namespace
