// vornapp-test: bench test of the board's peripherals. It takes the two status LEDs into use,
// reports the cameras and their formats on standard output, then keeps the external module's
// screen refreshed with a test picture and the live SIM-slot states until it is killed. It drives
// the module under the module's lock, as the module tool does, so that the two never interleave.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <memory>

#include "CameraReports.h"
#include "core/Errors.h"
#include "core/Sleep.h"
#include "gpio/GpioCtl.h"
#include "i2c/ExternalModuleSIMCtlI.h"
#include "i2c/MSTool.h"
#include "i2c/Manager.h"
#include "i2c/Ssd1306CtlI.h"
#include "module/FirmwareVersion.h"
#include "vornapp/Logger.h"

namespace {

using vornapp::i2c::ExternalModuleSIMCtlI;
using vornapp::i2c::Ssd1306CtlI;

constexpr size_t kLogFileSize = 1048576;
constexpr size_t kLogFiles = 3;
constexpr long kCycleMs = 50;

// The module's lock for one pass; nothing (the pass is skipped) while a module-tool operation
// keeps it longer than the tool itself would wait.
std::unique_ptr<FileLock> lock_for_pass() {
    try {
        return MSTool::lockModule(MSTool::kModuleWaitMs);
    } catch (const vornapp::lockfile_error& e) {
        vornapp::Logger::log(3, "module busy, pass skipped: %s", e.what());
        return nullptr;
    }
}

void make_gpio_ctl(std::unique_ptr<GpioCtl>& owner, GpioConfig config) {
    owner = std::make_unique<GpioCtl>(std::move(config));
}

// The external module on bus "1": the status screen with fixed test values and the SIM slots as
// the module reports them, slot 2 kept selected. Never returns; what the library throws leaves it,
// also a module lock that a module-tool operation keeps through the start.
[[noreturn]] void run_module_test() {
    vornapp::i2c::Manager manager("1");
    Ssd1306CtlI screen(vornapp::i2c::build_display_widgets());
    {
        const auto lock = MSTool::lockModule(MSTool::kModuleWaitMs);
        manager.makeCtl(vornapp::i2c::Manager::Screen);
        manager.makeCtl(vornapp::i2c::Manager::ModuleController);
        ExternalModuleSIMCtlI::setSwVersion(vornapp::FirmwareVersion::current());
    }
    vornapp::sleep_ms(1000);

    ExternalModuleSIMCtlI::SimMap sims = {{1, {false, false}}, {2, {false, true}}};
    {
        const auto lock = MSTool::lockModule(MSTool::kModuleWaitMs);
        screen.uiInit();
    }
    screen.updateStateInfo("Testing...");
    screen.updateRtti(-127);
    screen.updateSinr(-9.0);
    for (;;) {
        if (const auto lock = lock_for_pass()) {
            ExternalModuleSIMCtlI::getSimInserted(sims);
            ExternalModuleSIMCtlI::setSimSelected(sims);
            for (const auto& [slot, state] : sims) {
                screen.setSimInserted(slot, state.inserted);
                screen.setSimSelected(slot, state.selected);
            }
            screen.uiRedraw();
            vornapp::Logger::log(1, "display updated");
        }
        vornapp::sleep_ms(kCycleMs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Allowed options"};
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "Enable debug logs");
    CLI11_PARSE(app, argc, argv);

    vornapp::Logger::init_cleanup("vornapp-test", "", 1, verbose ? 0 : 2, kLogFileSize, kLogFiles);
    try {
        std::unique_ptr<GpioCtl> ledEth, ledMipi;
        make_gpio_ctl(ledEth, {"led-eth", "gpiochip1", 26, GpioConfig::Output});
        make_gpio_ctl(ledMipi, {"led-mipi", "gpiochip0", 5, GpioConfig::Output});

        run_usb_camera_check();
        print_usb_frame_formats();
        print_csi_frame_formats();
        // The report is whole before the endless module test, also when standard output is a pipe.
        std::fflush(stdout);

        ledEth->init();
        ledMipi->init();
        run_module_test();
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "%s", e.what());
        return 1;
    }
}
