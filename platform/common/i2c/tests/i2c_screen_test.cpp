// The status screen end to end on the simulated module: the widgets drawn, the frame sent as
// SSD1306 commands and RAM writes, and the panel's image decoded and compared with pictures kept
// in fixtures/ (VORNAPP_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "SimulatedModule.h"
#include "i2c/Manager.h"
#include "i2c/SimulatedModule.h"
#include "i2c/Ssd1306CtlI.h"
#include "module/ExternalModule.h"

namespace {

using namespace vornapp::i2c;

class I2cScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        use_simulated_module();
        manager = std::make_unique<Manager>("1");
        manager->makeCtl(Manager::Screen);
        manager->makeCtl(Manager::ModuleController);
        screen = std::make_unique<Ssd1306CtlI>(build_display_widgets());
        ASSERT_TRUE(screen->uiInit());
    }

    // The panel's picture after a redraw: it must be the frame drawn, and the kept picture.
    void expectPicture(const std::string& name) {
        ASSERT_TRUE(screen->uiRedraw());
        auto shown = files.picture();
        ASSERT_TRUE(shown) << "no image in " << files.screen;
        EXPECT_EQ(frame_art(*shown), frame_art(screen->frame()));
        const std::string fixture = std::string(COMMON_TEST_FIXTURES) + "/screen-" + name + ".txt";
        if (std::getenv("VORNAPP_UPDATE_GOLDEN")) {
            ASSERT_TRUE(vornapp::write_file_atomic(fixture, frame_art(*shown)));
            return;
        }
        auto kept = vornapp::read_file(fixture);
        ASSERT_TRUE(kept) << fixture;
        EXPECT_EQ(frame_art(*shown), *kept) << "screen '" << name << "' differs from " << fixture;
    }

    nlohmann::json values() {
        return nlohmann::json::parse(vornapp::read_file(files.screenValues).value_or("null"));
    }

    SimulatedModuleFiles files{"1"};
    std::unique_ptr<Manager> manager;
    std::unique_ptr<Ssd1306CtlI> screen;
};

TEST_F(I2cScreen, StartsBlank) {
    auto shown = files.picture();
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, Frame{});
}

TEST_F(I2cScreen, LinkPage) {
    screen->setSimInserted(1, true);
    screen->setSimSelected(1, true);
    screen->setSimInserted(2, true);
    screen->updateStateInfo("CONNECTED");
    screen->updateStatusInfo("Online");
    screen->updateIdInfo("UNIT1");
    screen->updateNetworkRxTx(0);
    screen->updateNetworkRxTx(3);  // both bits toggled: both arrows
    screen->updateFcRxTx(1);       // received only
    screen->updateNetworkInfo(NetworkInfo::Lte);
    screen->updateRtti(-67);
    screen->updateSinr(-120.0);
    screen->updateSinr(14.2);  // the last value is shown
    expectPicture("link");

    auto v = values();
    EXPECT_EQ(v["stateInfo"], "CONNECTED");
    EXPECT_EQ(v["sinr"], 14.2);
    EXPECT_EQ(v["networkInfo"], 6);
    EXPECT_EQ(v["sims"]["1"]["selected"], true);
    EXPECT_EQ(v["sims"]["2"]["selected"], false);

    // Activity shows once per change: the same bits again light no arrow.
    screen->updateNetworkRxTx(3);
    screen->updateFcRxTx(1);
    ASSERT_TRUE(screen->uiRedraw());
    EXPECT_FALSE(screen->frame().get(40, 10));   // tip of the send arrow
    EXPECT_FALSE(screen->frame().get(120, 60));  // tip of the receive arrow
}

TEST_F(I2cScreen, CountdownPageBlinks) {
    screen->setSimInserted(2, true);
    screen->updateStateInfo("AUTH");
    screen->updateStatusInfo("Login...");
    screen->updateCountdown(30);
    expectPicture("countdown");
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(screen->uiRedraw());
    expectPicture("countdown-dark");
    EXPECT_EQ(values()["countdown"], 30);
}

TEST_F(I2cScreen, RecordTextsAndOddValues) {
    vornapp::ExternalModuleData record = vornapp::new_external_module_data();
    std::memset(record.stateStr, 'W', sizeof(record.stateStr));  // no terminating zero
    std::memcpy(record.statusStr, "caf\xc3\xa9", 6);             // not ASCII: shown as '?'
    std::memcpy(record.idStr, "ABCDEF", 6);
    screen->updateStateInfo(record.stateStr);
    screen->updateStatusInfo(record.statusStr);
    screen->updateIdInfo(record.idStr);
    screen->updateNetworkInfo(static_cast<NetworkInfo::Type>(42));
    screen->updateRtti(-128);
    screen->updateSinr(std::nan(""));
    expectPicture("no-sim");

    auto v = values();
    EXPECT_EQ(v["stateInfo"], std::string(21, 'W'));  // read within the field, never past it
    EXPECT_EQ(v["idInfo"], "ABCDEF");
    EXPECT_TRUE(v["sinr"].is_null());
    EXPECT_FALSE(screen->setSimInserted(3, true));
}

TEST_F(I2cScreen, UnchangedFrameIsNotSentAgain) {
    screen->updateStateInfo("A");
    ASSERT_TRUE(screen->uiRedraw());
    // Made by hand, the panel's image now differs from the screen object's last frame; a redraw of
    // the same picture sends nothing, so it stays.
    ASSERT_TRUE(vornapp::write_file_atomic(files.screen, "stale"));
    ASSERT_TRUE(screen->uiRedraw());
    EXPECT_EQ(*vornapp::read_file(files.screen), "stale");
    screen->updateStateInfo("B");
    ASSERT_TRUE(screen->uiRedraw());
    EXPECT_TRUE(files.picture());
}

TEST(I2cScreenWithoutPanel, ReportsFailureInsteadOfDrawing) {
    use_simulated_module();
    Ssd1306CtlI screen(build_display_widgets());
    EXPECT_FALSE(screen.uiInit());
    EXPECT_FALSE(screen.uiRedraw());
    {
        Manager manager("1");
        manager.makeCtl(Manager::Screen);
        EXPECT_TRUE(screen.uiInit());
    }
    EXPECT_EQ(Ssd1306CtlI::_ctl, nullptr);  // released with its manager
    EXPECT_FALSE(screen.uiRedraw());
}

}  // namespace
