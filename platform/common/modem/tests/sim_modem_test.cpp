#include "modem/SimModem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "ChildProcesses.h"
#include "core/Errors.h"
#include "core/FileUtil.h"
#include "modem/QMIDeviceCtl.h"
#include "settings/Globals.h"

namespace {

using Journal = std::vector<std::string>;

const std::string kDevice = "/dev/cdc-wdm0";

class SimModemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& board = *vornapp::Globals::m_board_config;
        board.modemType = 1;
        board.modemBackend = "sim";
        board.modemDevice = kDevice;
    }

    // A modem that is on, with a powered card in the selected slot 1 and a free slot 2.
    static SimModemState online() {
        SimModemState s;
        s.power = true;
        s.slots = {{1, true, 0}, {0, false, 0}};
        return s;
    }

    static void make(const SimModemState& s) { ASSERT_TRUE(SimModem::create(kDevice, s)); }
};

TEST_F(SimModemTest, RegistersOnlyWithAPoweredCardInTheSelectedSlot) {
    struct Case {
        const char* name;
        std::function<void(SimModemState&)> change;
        int registration;
        int connection;
    };
    const std::vector<Case> cases = {
        {"online", [](SimModemState&) {}, 1, 2},
        {"radio off", [](SimModemState& s) { s.power = false; }, 0, 1},
        {"card not powered", [](SimModemState& s) { s.slots[0].power = false; }, 0, 1},
        {"card error", [](SimModemState& s) { s.slots[0].card = 2; }, 0, 1},
        {"no card", [](SimModemState& s) { s.slots[0].card = 0; }, 0, 1},
        {"empty slot selected", [](SimModemState& s) { s.selectedSlot = 2; }, 0, 1},
        {"unknown slot selected", [](SimModemState& s) { s.selectedSlot = 3; }, 0, 1},
        {"second slot selected and powered",
         [](SimModemState& s) {
             s.selectedSlot = 2;
             s.slots[1] = {1, true, 0};
             s.slots[0].power = false;
         },
         1, 2},
        {"registration lost", [](SimModemState& s) { s.network = 2; }, 2, 1},
        {"registration denied", [](SimModemState& s) { s.network = 3; }, 3, 1},
        {"autoconnect disabled", [](SimModemState& s) { s.autoconnect = 0; }, 1, 1},
        {"no data session", [](SimModemState& s) { s.data = false; }, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimModemState s = online();
        c.change(s);
        make(s);
        EXPECT_EQ(QMIDeviceCtl(kDevice)->getServingSystem().registrationState, c.registration);
        EXPECT_EQ(QMIDeviceCtl(kDevice)->connectionStatus(), c.connection);
    }
}

TEST_F(SimModemTest, RequestsChangeTheStateAndAreJournaledInOrder) {
    SimModemState s = online();
    s.slots[1] = {2, true, 7};
    make(s);

    auto cards = QMIDeviceCtl(kDevice)->getCardStatus();
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].cardState, 1);
    EXPECT_EQ(cards[1].cardState, 2);
    EXPECT_EQ(cards[1].errorCode, 7);

    // The SIM power cycle and autoconnect restart of the connection loop.
    EXPECT_TRUE(QMIDeviceCtl(kDevice)->uimPowerOffSim(1));
    EXPECT_EQ(QMIDeviceCtl(kDevice)->getServingSystem().registrationState, 0);
    EXPECT_TRUE(QMIDeviceCtl(kDevice)->uimPowerOnSim(1));
    EXPECT_EQ(QMIDeviceCtl(kDevice)->getServingSystem().registrationState, 1);
    EXPECT_EQ(QMIDeviceCtl(kDevice)->autoconnectSettings().state, 1);
    EXPECT_TRUE(QMIDeviceCtl(kDevice)->stopAutoconnect());
    EXPECT_EQ(QMIDeviceCtl(kDevice)->autoconnectSettings().state, 0);
    EXPECT_EQ(QMIDeviceCtl(kDevice)->connectionStatus(), 1);
    EXPECT_TRUE(QMIDeviceCtl(kDevice)->startAutoconnect());
    EXPECT_EQ(QMIDeviceCtl(kDevice)->connectionStatus(), 2);

    // Requests the modem refuses: a slot that does not exist, power for an empty slot.
    EXPECT_FALSE(QMIDeviceCtl(kDevice)->uimPowerOnSim(3));
    EXPECT_FALSE(QMIDeviceCtl(kDevice)->uimPowerOffSim(0));
    SimModem::update(kDevice, [](SimModemState& st) { st.slots[1].card = 0; });
    EXPECT_FALSE(QMIDeviceCtl(kDevice)->uimPowerOnSim(2));

    EXPECT_EQ(SimModem::journal(kDevice),
              (Journal{"getCardStatus", "uimPowerOffSim 1", "getServingSystem", "uimPowerOnSim 1",
                       "getServingSystem", "autoconnectSettings", "stopAutoconnect", "autoconnectSettings",
                       "connectionStatus", "startAutoconnect", "connectionStatus", "uimPowerOnSim 3",
                       "uimPowerOffSim 0", "uimPowerOnSim 2"}));
    EXPECT_TRUE(SimModem::read(kDevice).slots[0].power);
}

TEST_F(SimModemTest, InjectedFaults) {
    SimModemState s = online();
    s.fail = {"getSignalInfo", "uimPowerOffSim"};
    s.refuseAutoconnect = true;
    make(s);

    try {
        QMIDeviceCtl(kDevice)->getSignalInfo();
        FAIL() << "no modem_error";
    } catch (const vornapp::modem_error& e) {
        EXPECT_NE(std::string(e.what()).find("getSignalInfo"), std::string::npos) << e.what();
    }
    EXPECT_THROW(QMIDeviceCtl(kDevice)->uimPowerOffSim(1), vornapp::modem_error);
    EXPECT_TRUE(SimModem::read(kDevice).slots[0].power);              // a failed request changes nothing
    EXPECT_EQ(QMIDeviceCtl(kDevice)->getSignalStrength().rssi, -67);  // other requests still answer

    EXPECT_FALSE(QMIDeviceCtl(kDevice)->stopAutoconnect());
    EXPECT_EQ(SimModem::read(kDevice).autoconnect, 1);
    SimModem::update(kDevice, [](SimModemState& st) { st.autoconnect = 0; });
    EXPECT_FALSE(QMIDeviceCtl(kDevice)->startAutoconnect());
    EXPECT_EQ(QMIDeviceCtl(kDevice)->connectionStatus(), 1);

    EXPECT_EQ(SimModem::journal(kDevice),
              (Journal{"getSignalInfo", "uimPowerOffSim 1", "getSignalStrength", "stopAutoconnect",
                       "startAutoconnect", "connectionStatus"}));
}

TEST_F(SimModemTest, SignalsFollowTheRadioInterface) {
    struct Case {
        const char* name;
        SignalStrengthInfo signal;
        std::vector<double> sinrValues;
    };
    const std::vector<Case> cases = {
        {"LTE", {8, -71, 13.5f, -11, -97}, {13.5}},
        {"LTE without SINR", {8, -71, std::nullopt, -11, -97}, {}},
        {"5G NR", {12, -80, 20.0f, -12, -90}, {20.0}},
        {"TD-SCDMA", {9, -85, 3.4f, std::nullopt, std::nullopt}, {3.0}},
        {"GSM", {4, -90, std::nullopt, std::nullopt, std::nullopt}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimModemState s = online();
        s.signal = c.signal;
        make(s);
        SignalStrengthInfo got = QMIDeviceCtl(kDevice)->getSignalStrength();
        EXPECT_EQ(got.radioInterface, c.signal.radioInterface);
        EXPECT_EQ(got.rssi, c.signal.rssi);
        EXPECT_EQ(got.sinr, c.signal.sinr);
        EXPECT_EQ(got.rsrq, c.signal.rsrq);
        EXPECT_EQ(QMIDeviceCtl(kDevice)->getSignalInfo().sinrValues(), c.sinrValues);
    }
    SignalInfo lte;
    make(online());
    lte = QMIDeviceCtl(kDevice)->getSignalInfo();
    EXPECT_TRUE(lte.lte.present);
    EXPECT_EQ(lte.lte.rssi, -67);
    EXPECT_EQ(lte.lte.rsrp, -95);

    // Not registered: the reset values, an all-zero signal record.
    SimModemState off = online();
    off.slots[0].power = false;
    make(off);
    SignalStrengthInfo none = QMIDeviceCtl(kDevice)->getSignalStrength();
    EXPECT_EQ(none.radioInterface, -1);
    EXPECT_EQ(none.rssi, -128);
    EXPECT_FALSE(none.sinr);
    SignalInfo info = QMIDeviceCtl(kDevice)->getSignalInfo();
    SignalInfo zero;
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(std::memcmp(&info, &zero, sizeof(info)), 0);
}

TEST_F(SimModemTest, MissingOrBrokenDeviceIsAModemError) {
    EXPECT_THROW(QMIDeviceCtl("/dev/cdc-wdm7"), vornapp::modem_error);

    make(online());
    ASSERT_TRUE(vornapp::write_file_atomic(SimModem::statePath(kDevice), "{\"power\": tru"));
    EXPECT_THROW(QMIDeviceCtl(kDevice)->getServingSystem(), vornapp::modem_error);
    ASSERT_TRUE(
        vornapp::write_file_atomic(SimModem::statePath(kDevice), "{\"slots\": 3, \"power\": \"on\"}"));
    EXPECT_THROW(QMIDeviceCtl(kDevice)->getCardStatus(), vornapp::modem_error);

    vornapp::Globals::m_board_config->modemBackend = "serial";
    EXPECT_THROW(QMIDeviceCtl{kDevice}, vornapp::modem_error);
}

TEST_F(SimModemTest, PowerStateOfTheBoardsModem) {
    make(SimModemState{});
    EXPECT_TRUE(ModemCtlI::setPowerState(true));
    EXPECT_TRUE(SimModem::read(kDevice).power);
    EXPECT_TRUE(ModemCtlI::setPowerState(false));
    EXPECT_FALSE(SimModem::read(kDevice).power);
    EXPECT_EQ(SimModem::journal(kDevice), (Journal{"setPowerState 1", "setPowerState 0"}));

    // No modem on the board: nothing is asked. A missing device: false, never an exception.
    vornapp::Globals::m_board_config->modemType = BoardConfig::kNoModem;
    EXPECT_FALSE(ModemCtlI::setPowerState(true));
    EXPECT_EQ(SimModem::journal(kDevice).size(), 2u);
    vornapp::Globals::m_board_config->modemType = 1;
    vornapp::Globals::m_board_config->modemDevice = "/dev/cdc-wdm7";
    EXPECT_FALSE(ModemCtlI::setPowerState(true));
}

TEST_F(SimModemTest, ConcurrentRequestsAndUpdatesKeepTheStateWhole) {
    make(online());
    constexpr int kRounds = 40;
    const bool ok = run_in_children(4, [](int index) {
        for (int i = 0; i < kRounds; ++i) {
            if (index == 0) {
                SimModem::update(kDevice, [i](SimModemState& s) { s.signal.rssi = -60 - i; });
            } else {
                QMIDeviceCtl modem(kDevice);
                const int slot = index % 2 + 1;
                if (!(i % 2 ? modem->uimPowerOnSim(slot) : modem->uimPowerOffSim(slot)) && slot == 1)
                    return false;
            }
        }
        return true;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(SimModem::journal(kDevice).size(), 3u * kRounds);
    EXPECT_EQ(SimModem::read(kDevice).signal.rssi, -60 - (kRounds - 1));
}

}  // namespace
