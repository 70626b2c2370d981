/*
 * Reads the modem's state and changes SIM power or autoconnect, one ask per step. A method that
 * reads first and then acts uses two control objects, so the modem can change between the two.
 */
#include "ModemRequests.h"

#include <chrono>
#include <thread>

#include "core/Errors.h"

namespace {

constexpr int kCardError = 2;
constexpr int kAutoconnectDisabled = 0;
constexpr int kAutoconnectEnabled = 1;

}  // namespace

bool ModemRequests::modem_is_registered() {
    return ask([](ModemCtlI& m) { return m.getServingSystem(); }).registrationState == 1;
}

bool ModemRequests::modem_is_connected() {
    return ask([](ModemCtlI& m) { return m.connectionStatus(); }) == 2;
}

void ModemRequests::modem_apply_sim_power(bool enabled) {
    const std::vector<CardStatus> cards = ask([](ModemCtlI& m) { return m.getCardStatus(); });
    for (size_t i = 0; i < cards.size(); ++i) {
        // Slots count from 1 while the list counts from 0: cards[0] is slot 1. An empty list
        // changes nothing.
        const int slot = static_cast<int>(i) + 1;
        if (cards[i].cardState == kCardError)
            ask([slot](ModemCtlI& m) { return m.uimPowerOffSim(slot); });
        // The wait is taken for every slot, in error or not, so two slots hold the caller for at
        // least 2 s.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ask([slot, enabled](ModemCtlI& m) {
            return enabled ? m.uimPowerOnSim(slot) : m.uimPowerOffSim(slot);
        });
    }
}

void ModemRequests::modem_stop_autoconnect() {
    if (ask([](ModemCtlI& m) { return m.autoconnectSettings(); }).state != kAutoconnectEnabled)
        return;
    if (!ask([](ModemCtlI& m) { return m.stopAutoconnect(); }))
        throw vornapp::modem_error("Failed to modem stop autoconnection");
}

void ModemRequests::modem_start_autoconnect() {
    if (ask([](ModemCtlI& m) { return m.autoconnectSettings(); }).state != kAutoconnectDisabled)
        return;
    if (!ask([](ModemCtlI& m) { return m.startAutoconnect(); }))
        throw vornapp::modem_error("Failed to modem start autoconnection");
}
