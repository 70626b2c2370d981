// The display step: network types, SINR rules, and what the simulated module's screen is given.
#include "Display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "SimulatedModuleBoard.h"
#include "core/FileUtil.h"
#include "i2c/Manager.h"
#include "i2c/SimulatedModule.h"

namespace {

using vornapp::i2c::NetworkInfo;

TEST(Display, RadioInterfaceTexts) {
    const std::vector<std::pair<int, const char*>> cases = {
        {1, "1X"}, {2, "3G"},  {3, "2G"},  {4, "2G"},  {5, "3G"},  {6, "--"}, {7, "--"},  {8, "4G"},
        {9, "3G"}, {10, "--"}, {11, "--"}, {12, "5G"}, {-1, "--"}, {0, "--"}, {13, "--"},
    };
    // The values -1, 0 and 13 lie just outside the run of 1 to 12 and must fall back to "--".
    // EXPECT_STREQ compares the characters, not the pointers.
    for (const auto& [radio, label] : cases)
        EXPECT_STREQ(NetworkInfo::label(radio_interface_to_network_type(radio)), label) << radio;
}

TEST(Display, SinrRules) {
    struct Case {
        const char* name;
        std::optional<float> strength;
        bool tdscdma, tdscdmaExtended, lte, nr;
        std::vector<double> updates;
    };
    // The strength's value, or -120 without one, leads; TD-SCDMA, LTE and NR follow in that order.
    // In the fourth case the strength is missing and the extension flag is off, so -120 is
    // followed by 20.5 alone.
    const std::vector<Case> cases = {
        {"nothing measured", std::nullopt, false, false, false, false, {-120.0}},
        {"strength only", 12.5f, false, false, false, false, {12.5}},
        {"every value, in order", 3.5f, true, true, true, true, {3.5, -4.0, 7.5, 20.5}},
        {"TD-SCDMA needs both flags", std::nullopt, true, false, false, true, {-120.0, 20.5}},
        {"TD-SCDMA extension alone", std::nullopt, false, true, true, false, {-120.0, 7.5}},
    };
    for (const Case& c : cases) {
        SignalStrengthInfo strength;
        strength.sinr = c.strength;
        SignalInfo info = ConnectState::no_signal_info();
        info.tdscdma.present = c.tdscdma;
        info.tdscdma.extendedPresent = c.tdscdmaExtended;
        // The three values are set even where their flag is off, so a rule that ignored a flag
        // would show up as an extra -4, 7.5 or 20.5.
        info.tdscdma.sinr = -4;
        info.lte.present = c.lte;
        info.lte.sinr = 7.5f;
        info.nr5g.present = c.nr;
        info.nr5g.sinr = 20.5f;
        EXPECT_EQ(sinr_updates(strength, info), c.updates) << c.name;
    }
}

// Bases are built before members, so the simulated backend is chosen before files and manager
// exist; both then use the same bus name.
class DisplayScreen : public SimulatedModuleBoard, public ::testing::Test {
  protected:
    nlohmann::json values() const {
        // A file that cannot be read becomes JSON null, so the checks on its keys fail instead of
        // the parse throwing.
        return nlohmann::json::parse(vornapp::read_file(files.screenValues).value_or("null"));
    }

    vornapp::i2c::SimulatedModuleFiles files{"1"};
    vornapp::i2c::Manager manager{"1"};
};

// The screen shows the network type only while connected, and the record's texts only within
// their fields, even when a writer filled a field to its end.
TEST_F(DisplayScreen, NetworkTypeWhileConnectedAndTextsWithinTheirFields) {
    manager.makeCtl(vornapp::i2c::Manager::Screen);
    vornapp::i2c::Ssd1306CtlI screen(vornapp::i2c::build_display_widgets());
    ASSERT_TRUE(screen.uiInit());

    ConnectState state;
    SignalStrengthInfo lte;
    lte.radioInterface = 8;
    lte.rssi = -67;
    state.setSignalStrength(lte);
    vornapp::ExternalModuleData record = vornapp::new_external_module_data();
    // Every byte is filled, so a reader that looks for a terminator would run past the field.
    std::memset(record.stateStr, 'S', sizeof(record.stateStr));
    std::memset(record.statusStr, 'T', sizeof(record.statusStr));
    std::memcpy(record.idStr, "UNIT42", sizeof(record.idStr));  // no room for a terminator
    record.dataNetwork = 2;
    vornapp::i2c::ExternalModuleSIMCtlI::SimMap sims{{1, {true, false}}, {2, {true, true}}};

    // Not connected yet: radio interface 8 stands for 4G, but the screen must show None. No SINR
    // was set, hence the -120 below.
    update_display(screen, sims, record, 0, state);
    nlohmann::json v = values();
    EXPECT_EQ(v["networkInfo"], NetworkInfo::None);
    EXPECT_EQ(v["stateInfo"], std::string(21, 'S'));
    EXPECT_EQ(v["statusInfo"], std::string(21, 'T'));
    EXPECT_EQ(v["idInfo"], "UNIT42");
    EXPECT_EQ(v["rtti"], -67);
    EXPECT_EQ(v["sinr"], -120.0);
    EXPECT_EQ(v["networkRxTx"], 2);
    EXPECT_EQ(v["sims"]["2"]["selected"], true);
    EXPECT_EQ(v["sims"]["1"]["selected"], false);

    // Only this flag and the countdown change, so the step from None to Lte comes from the
    // connection alone.
    state.modem_status.connected = true;
    update_display(screen, sims, record, 17, state);
    v = values();
    EXPECT_EQ(v["networkInfo"], NetworkInfo::Lte);
    EXPECT_EQ(v["countdown"], 17);
}

}  // namespace
