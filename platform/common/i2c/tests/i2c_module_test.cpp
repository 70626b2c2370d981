// The SIM switch, the firmware-version record, the RGB LED and the bus backends, on the simulated
// module (files under the root) and, for its error paths, the kernel's i2c-dev backend.
#include <gtest/gtest.h>

#include <stdexcept>

#include "SimulatedModule.h"
#include "core/Root.h"
#include "i2c/ExternalModuleSIMCtlI.h"
#include "i2c/Manager.h"
#include "i2c/RGBLedI2C.h"
#include "i2c/SimulatedModule.h"
#include "i2c/Ssd1306CtlI.h"
#include "modem/SimModem.h"
#include "module/FirmwareVersion.h"
#include "settings/Globals.h"

namespace {

using namespace vornapp::i2c;
using SimMap = ExternalModuleSIMCtlI::SimMap;

// A missing file gives "<missing>", so a comparison fails with a readable value instead of
// touching an empty optional.
std::string text(const std::string& path) {
    return vornapp::read_file(path).value_or("<missing>");
}

TEST(I2cSimModule, InsertedCardsAndSelection) {
    use_simulated_module();
    SimulatedModuleFiles files("/dev/i2c-1");
    Manager manager("1");  // "1" and "/dev/i2c-1" are one bus
    manager.makeCtl(Manager::ModuleController);

    // The nullptr case has to stay first: the loop writes the cards file but does not remove it,
    // so after another case the file would exist. In "1 x 3" the entries that name no slot of the
    // module are passed over and slot 1 still counts.
    struct Case {
        const char* cards;  // content of the cards file, nullptr: no file
        bool one, two;
    } cases[] = {{nullptr, false, false},
                 {"", false, false},
                 {"2\n", false, true},
                 {"1 2", true, true},
                 {"1 x 3", true, false}};
    for (const auto& c : cases) {
        if (c.cards) {
            ASSERT_TRUE(vornapp::write_file_atomic(files.cards, c.cards));
        }
        // Each inserted flag starts as the opposite of the expected result, so a call that leaves
        // the map untouched is caught. For "2\n", slot 1 starts true and must end false, while
        // slot 2 starts false and must end true.
        SimMap sims{{1, {!c.one, true}}, {2, {!c.two, false}}, {3, {true, false}}};
        ASSERT_TRUE(ExternalModuleSIMCtlI::getSimInserted(sims)) << (c.cards ? c.cards : "no file");
        EXPECT_EQ(sims[1].inserted, c.one) << (c.cards ? c.cards : "no file");
        EXPECT_EQ(sims[2].inserted, c.two) << (c.cards ? c.cards : "no file");
        EXPECT_FALSE(sims[3].inserted);  // the module has two slots
        EXPECT_TRUE(sims[1].selected);   // selection flags are left alone
    }

    // The pairs are {inserted, selected}. Slot 2 is selected here with its inserted flag false, so
    // that flag does not block the switch.
    EXPECT_TRUE(ExternalModuleSIMCtlI::setSimSelected({{1, {true, false}}, {2, {false, true}}}));
    EXPECT_EQ(text(files.selected), "2\n");
    // With no slot marked selected, the call succeeds and routes slot 0, which is no SIM.
    EXPECT_TRUE(ExternalModuleSIMCtlI::setSimSelected({{1, {true, false}}, {2, {true, false}}}));
    EXPECT_EQ(text(files.selected), "0\n");
    // Two cards at once, or a slot the module lacks, are refused and change nothing.
    EXPECT_FALSE(ExternalModuleSIMCtlI::setSimSelected({{1, {true, true}}, {2, {true, true}}}));
    EXPECT_FALSE(ExternalModuleSIMCtlI::setSimSelected({{3, {true, true}}}));
    EXPECT_EQ(text(files.selected), "0\n");
}

// The module routes its selected card to the board's simulated modem, which then uses that slot.
TEST(I2cSimModule, SelectionRoutesTheCardToTheSimulatedModem) {
    use_simulated_module();
    BoardConfig& board = *vornapp::Globals::m_board_config;
    board.modemType = 1;
    board.modemBackend = "sim";
    SimModemState state;
    state.power = true;
    state.selectedSlot = 0;
    state.slots = {{1, true, 0}, {1, true, 0}};
    ASSERT_TRUE(SimModem::create(board.modemDevice, state));
    Manager manager("1");
    manager.makeCtl(Manager::ModuleController);

    // The modem starts on slot 0, so in the order 2, 1, 0 each step is a real change and a
    // selection that did nothing would show at once.
    for (int slot : {2, 1, 0}) {
        SimMap sims{{1, {true, slot == 1}}, {2, {true, slot == 2}}};
        ASSERT_TRUE(ExternalModuleSIMCtlI::setSimSelected(sims));
        EXPECT_EQ(SimModem::read(board.modemDevice).selectedSlot, slot);
        // Slot 0 leaves the modem without a card, so it reports state 0; with either card routed
        // it reports 1.
        EXPECT_EQ(SimModem(board.modemDevice).getServingSystem().registrationState, slot == 0 ? 0 : 1);
    }
}

TEST(I2cSimModule, FirmwareVersionRecord) {
    use_simulated_module();
    const auto current = vornapp::FirmwareVersion::current();
    // One byte per part: 1 * 65536 + 9 * 256 + 0 = 67840, or 0x10900. A new current version
    // changes this number and the record expected below.
    EXPECT_EQ(current.version(), 67840u);  // 1.9.0
    Manager manager("1");
    manager.makeCtl(Manager::ModuleController);
    ASSERT_TRUE(ExternalModuleSIMCtlI::setSwVersion(current));
    // The eight record bytes as hex digits. The last four, 00 09 01 00, are the version in
    // little-endian order: 0x00010900 = 67840.
    EXPECT_EQ(text(SimulatedModuleFiles("1").version), "0120212200090100\n");
}

TEST(I2cSimModule, CallsWithoutControlFail) {
    use_simulated_module();
    // This test has made no Manager yet, and those of earlier tests emptied the static holder when
    // they ended, so the calls below find no control.
    SimMap sims{{1, {false, true}}, {2, {false, false}}};
    EXPECT_FALSE(ExternalModuleSIMCtlI::getSimInserted(sims));
    EXPECT_FALSE(ExternalModuleSIMCtlI::setSimSelected(sims));
    EXPECT_FALSE(ExternalModuleSIMCtlI::setSwVersion(vornapp::FirmwareVersion::current()));
    {
        Manager manager("1");
        auto made = manager.makeCtl(Manager::ModuleController);
        EXPECT_EQ(made, manager.makeCtl(Manager::ModuleController));  // made once
        EXPECT_TRUE(ExternalModuleSIMCtlI::getSimInserted(sims));
        EXPECT_THROW(manager.makeCtl(3), std::invalid_argument);
    }
    // The Manager's end has emptied the holder, so the same call that worked inside the block
    // fails again.
    EXPECT_EQ(ExternalModuleSIMCtlI::_ctl, nullptr);
    EXPECT_FALSE(ExternalModuleSIMCtlI::getSimInserted(sims));
}

TEST(I2cSimModule, LedColoursAndPresets) {
    use_simulated_module();
    const std::string led = SimulatedModuleFiles("1").led;
    auto owner = std::make_unique<RGBLedI2C>("/dev/i2c-1");
    // The weak hold stays valid after this statement because the owner keeps its own shared hold
    // on the control.
    std::weak_ptr<RGBLedCtl> weak = owner->make_ctl();
    std::shared_ptr<RGBLedCtl> shared = owner->make_ctl();
    EXPECT_EQ(shared, weak.lock());

    struct Case {
        bool (*call)(RGBLedCtl&);
        const char* file;
    } cases[] = {
        {[](RGBLedCtl& c) { return c.setColor(15, 0, 15); }, "15 0 15\n"},
        {[](RGBLedCtl& c) { return c.presetA(); }, "15 0 0\n"},
        {[](RGBLedCtl& c) { return c.presetB(); }, "0 0 15\n"},
        {[](RGBLedCtl& c) { return c.presetC(); }, "0 15 0\n"},
        {[](RGBLedCtl& c) { return c.presetD(); }, "15 6 0\n"},
        {[](RGBLedCtl& c) { return c.setColor(0, 0, 0); }, "0 0 0\n"},
    };
    // No two cases expect the same colour, so a call that wrote nothing would leave the previous
    // case's text and fail.
    for (const auto& c : cases) {
        ASSERT_TRUE(c.call(*shared)) << c.file;
        EXPECT_EQ(text(led), c.file);
    }
    // 16 is one above the highest component, kLedMax; the file must keep the last accepted colour.
    EXPECT_FALSE(shared->setColor(16, 0, 0));
    EXPECT_EQ(text(led), "0 0 0\n");

    owner.reset();
    EXPECT_FALSE(weak.expired());  // the shared hold keeps it
    // This was the last hold, so the control ends here only if the owner really gave up its own
    // above.
    shared.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(I2cSimModule, NothingAnswersElsewhere) {
    use_simulated_module();
    // The bus is used directly, since the controls offer no way to reach a foreign address or an
    // unknown register.
    auto bus = Bus::open("1");
    uint8_t byte = 0;
    std::string error;
    EXPECT_FALSE(bus->readRegister(0x50, 0, &byte, 1, &error));
    // The error text has to name the address that did not answer.
    EXPECT_NE(error.find("0x50"), std::string::npos) << error;
    EXPECT_FALSE(bus->readRegister(kModuleAddress, 0x77, &byte, 1, &error));  // no such register
    const uint8_t scroll[] = {ssd1306::kCommandStream, 0x2F};                 // not a command it takes
    EXPECT_FALSE(bus->transfer(kScreenAddress, scroll, sizeof(scroll), nullptr, 0, &error));
}

TEST(I2cBusNames, NumberOrAbsolutePath) {
    EXPECT_EQ(bus_device_path("1"), "/dev/i2c-1");
    EXPECT_EQ(bus_device_path("12"), "/dev/i2c-12");
    EXPECT_EQ(bus_device_path("/dev/i2c-module"), "/dev/i2c-module");
    // Refused in turn: an empty name, a relative path, a number with trailing text, two paths
    // without a device name, and an eight-digit number.
    for (const char* bad : {"", "dev/i2c-1", "1; reboot", "/", "/dev/", "99999999"})
        EXPECT_THROW(bus_device_path(bad), std::invalid_argument) << bad;
}

TEST(I2cKernelBus, MissingDeviceIsAnError) {
    // The board's default backend, i2c-dev; /dev/i2c-1 lies under the root, where there is none.
    try {
        // Caught by hand rather than with EXPECT_THROW, because the message is checked too: it
        // must name the path under the root.
        Manager manager("1");
        FAIL() << "a missing bus opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(vornapp::root_path("/dev/i2c-1")), std::string::npos)
            << e.what();
    }
    // The bus is opened in the constructor, so the failure comes before a control can be asked
    // for.
    EXPECT_THROW(RGBLedI2C("1"), std::runtime_error);
}

TEST(I2cKernelBus, DeviceThatIsNoBusFailsEachCall) {
    // A plain file where the bus should be: it opens, but every transfer fails and is reported.
    ASSERT_TRUE(vornapp::write_file_atomic(vornapp::root_path("/dev/i2c-1"), ""));
    Manager manager("1");
    manager.makeCtl(Manager::Screen);
    manager.makeCtl(Manager::ModuleController);
    Ssd1306CtlI screen(build_display_widgets());
    EXPECT_FALSE(screen.uiInit());
    EXPECT_FALSE(screen.uiRedraw());
    // Slot 1 starts as inserted, so a failed read that cleared the flags would show in the check
    // below.
    SimMap sims{{1, {true, true}}, {2, {false, false}}};
    EXPECT_FALSE(ExternalModuleSIMCtlI::getSimInserted(sims));
    EXPECT_TRUE(sims[1].inserted);  // unchanged
    EXPECT_FALSE(ExternalModuleSIMCtlI::setSimSelected(sims));
    RGBLedI2C led("/dev/i2c-1");
    // make_ctl itself transfers nothing and succeeds; the dead bus shows only in the preset's
    // result.
    EXPECT_FALSE(led.make_ctl()->presetA());
}

TEST(I2cBackend, UnknownIsAnError) {
    ASSERT_TRUE(vornapp::write_file_atomic(vornapp::Defaults::board_config_file,
                                           R"({"externalModuleBackend": "spi"})"));
    // An unknown backend name fails when the Manager is built, not at the first transfer.
    EXPECT_THROW(Manager("1"), std::runtime_error);
}

}  // namespace
