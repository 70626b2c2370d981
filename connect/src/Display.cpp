/*
 * Turns the modem's signal data and the shared record into calls on the status screen.
 * update_display sends the values in one pass and ends with a redraw;
 * radio_interface_to_network_type and sinr_updates work out the network type and the SINR sequence
 * for it. Both depend on their arguments alone, so they can be checked without a screen.
 */
#include "Display.h"

using vornapp::i2c::NetworkInfo;

NetworkInfo::Type radio_interface_to_network_type(int radioInterface) {
    switch (radioInterface) {
        case 1:
            return NetworkInfo::Cdma;
        case 2:
        case 5:
        case 9:
            return NetworkInfo::Umts;
        case 3:
        case 4:
            return NetworkInfo::Gsm;
        case 8:
            return NetworkInfo::Lte;
        case 12:
            return NetworkInfo::Nr;
        default:  // 6, 7, 10, 11, and no radio (-1)
            return NetworkInfo::None;
    }
}

// The list starts with one element, so the result is never empty and a lost measurement overwrites
// the old reading with -120.
std::vector<double> sinr_updates(const SignalStrengthInfo& strength, const SignalInfo& info) {
    std::vector<double> values{strength.sinr ? static_cast<double>(*strength.sinr) : -120.0};
    for (double v : info.sinrValues())
        values.push_back(v);
    return values;
}

void update_display(vornapp::i2c::Ssd1306CtlI& screen,
                    const vornapp::i2c::ExternalModuleSIMCtlI::SimMap& sims,
                    const vornapp::ExternalModuleData& record, uint64_t countdownRemaining,
                    ConnectState& state) {
    for (const auto& [number, sim] : sims) {
        screen.setSimInserted(number, sim.inserted);
        screen.setSimSelected(number, sim.selected);
    }
    // The record's texts are read within their fields, whether terminated or not.
    screen.updateStateInfo(record.stateStr);
    screen.updateStatusInfo(record.statusStr);
    screen.updateIdInfo(record.idStr);
    screen.updateNetworkRxTx(record.dataNetwork);
    screen.updateFcRxTx(record.dataFc);
    screen.updateCountdown(countdownRemaining);
    {
        // Held while the connection flag and signal fields are read, and released before the
        // redraw, so a signal writer need not wait for that.
        std::shared_lock<std::shared_mutex> lock(state.signal_lock);
        const SignalStrengthInfo& strength = state.signal_strength;
        screen.updateNetworkInfo(state.modem_status.connected
                                     ? radio_interface_to_network_type(strength.radioInterface)
                                     : NetworkInfo::None);
        screen.updateRtti(strength.rssi);
        // Each value replaces the one before: with 3.5, 7.5 and 20.5 the screen ends on 20.5.
        for (double sinr : sinr_updates(strength, state.signal_info))
            screen.updateSinr(sinr);
    }
    screen.uiRedraw();
}
