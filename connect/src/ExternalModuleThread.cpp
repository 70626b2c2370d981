/*
 * Sets up the external module's bus objects, then cycles about every 100 ms through LEDs, SIM
 * power decision, SIM choice and screen. Each cycle works from one copy of the shared module
 * record. The power decision goes to the connection loop through ConnectState, and the modem state
 * for the screen comes back the same way. Set-up is retried until it succeeds, while a failed
 * cycle keeps the objects and goes on to the next.
 */
#include "ExternalModuleThread.h"

#include <chrono>
#include <memory>

#include "Display.h"
#include "LedStep.h"
#include "SimChoice.h"
#include "i2c/ExternalModuleSIMCtlI.h"
#include "i2c/Manager.h"
#include "i2c/RGBLedI2C.h"
#include "i2c/Ssd1306CtlI.h"
#include "module/ExternalModule.h"
#include "module/FirmwareVersion.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using vornapp::ExternalModuleData;
using vornapp::Logger;
using vornapp::SharedExternalModule;
using vornapp::i2c::ExternalModuleSIMCtlI;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kCycle{100};
constexpr std::chrono::seconds kRetry{1};

bool running() {
    return vornapp::Globals::m_threads_started != 0;
}

// The module's objects for one set-up; released in the reverse order: the screen, the LED
// control, the LED, the bus manager.
class Module {
  public:
    Module(ConnectState& state, const std::string& bus)
        : m_state(state),
          m_manager(bus),
          m_controls(makeControls()),
          m_led(bus),
          m_ledCtl(m_led.make_ctl()),
          m_leds(m_ledCtl),
          m_screen(vornapp::i2c::build_display_widgets()) {
        ExternalModuleSIMCtlI::setSwVersion(vornapp::FirmwareVersion::current());
        std::this_thread::sleep_for(std::chrono::seconds(1));
        m_screen.uiInit();

        const ExternalModuleSettings settings = vornapp::Globals::m_parameters->externalModuleSettings();
        // Both stay fixed for this object's life, while forcedSim is taken from the shared record
        // at each cycle.
        m_countdown = settings.countdown;
        m_powerSimChannel = settings.powerSimChannel;
        ExternalModuleData initial = vornapp::new_external_module_data();
        initial.forcedSim = settings.forcedSim;
        initial.countdown = settings.countdown;
        SharedExternalModule::write(initial);
        // Started after the delay and the screen's set-up, so that these do not use up the
        // countdown.
        m_start = Clock::now();
        m_countdownRemaining = settings.countdown;
        SharedExternalModule::updateStateStr("Initialization...");
        SharedExternalModule::updateStatusStr("");
    }

    void cycle() {
        ExternalModuleData record = vornapp::new_external_module_data();
        SharedExternalModule::read(record);
        m_leds.update_led(record.stateSource, record.state);

        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - m_start).count();
        // The previous decision is an input to the next one. It lives in ConnectState, so it
        // starts as false and does not depend on the life of a Module.
        const SimPowerDecision power =
            decide_sim_power(m_state.sim_power_enabled, {record.forcedSim, record.powerSimEnable, m_countdown,
                                                         m_powerSimChannel, static_cast<uint64_t>(elapsed)});
        m_countdownRemaining = power.countdownRemaining;
        m_state.sim_power_enabled = power.simPower;

        // The order counts: the map gets the inserted cards before the choice, and the choice is
        // made before the map goes to the module and the screen.
        ExternalModuleSIMCtlI::getSimInserted(m_choice.sims());
        // When select returns true, noData is cleared in the shared record only; the local copy
        // handed to the screen keeps its old value for this cycle.
        if (m_choice.select(record.forcedSim, power.simPower, record.noData != 0))
            SharedExternalModule::updateNoData(0);
        ExternalModuleSIMCtlI::setSimSelected(m_choice.sims());
        update_display(m_screen, m_choice.sims(), record, m_countdownRemaining, m_state);
    }

  private:
    // The screen's and the SIM module's controls, in their holders while the manager lives.
    bool makeControls() {
        m_manager.makeCtl(vornapp::i2c::Manager::Screen);
        m_manager.makeCtl(vornapp::i2c::Manager::ModuleController);
        return true;
    }

    ConnectState& m_state;
    vornapp::i2c::Manager m_manager;
    // Initialising it runs makeControls, after the manager exists and before the LED and the
    // screen are built; its place among the members sets that order.
    bool m_controls;
    RGBLedI2C m_led;
    std::shared_ptr<RGBLedCtl> m_ledCtl;
    LedStep m_leds;
    vornapp::i2c::Ssd1306CtlI m_screen;
    SimChoice m_choice;
    uint64_t m_countdown = 0;
    uint8_t m_powerSimChannel = 0;
    Clock::time_point m_start;
    uint64_t m_countdownRemaining = 0;
};

// Logs a failure once until another one, or a success, comes.
class FailureLog {
  public:
    explicit FailureLog(const char* what) : m_what(what) {}
    void failed(const char* why) {
        // Compares the text, not the pointer: failures A, A, B, A log A, B, A. The text is copied,
        // as it need not outlive its exception.
        if (m_last != why)
            Logger::log(4, "External module %s failed: %s", m_what, why);
        m_last = why;
    }
    void succeeded() { m_last.clear(); }

  private:
    const char* m_what;
    std::string m_last;
};

}  // namespace

void ExternalModuleThread::external_module_thread() {
    // Declared outside the loop, so that a set-up that keeps failing with the same text is logged
    // once.
    FailureLog setUpFailures("set-up");
    FailureLog cycleFailures("cycle");
    while (running()) {
        std::unique_ptr<Module> module;
        try {
            module = std::make_unique<Module>(m_state, m_bus);
            setUpFailures.succeeded();
        } catch (const std::exception& e) {
            setUpFailures.failed(e.what());
            std::this_thread::sleep_for(kRetry);
            continue;
        } catch (...) {
            setUpFailures.failed("unknown exception");
            std::this_thread::sleep_for(kRetry);
            continue;
        }
        while (running()) {
            try {
                module->cycle();
                cycleFailures.succeeded();
            } catch (const std::exception& e) {
                cycleFailures.failed(e.what());
            } catch (...) {
                cycleFailures.failed("unknown exception");
            }
            // Also taken after a failed cycle, so that a lasting failure does not spin.
            std::this_thread::sleep_for(kCycle);
        }
    }
}
