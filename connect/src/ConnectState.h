// What the connection loop and the external-module thread share: the SIM power decision, the
// result of the last poll and the last signal readings.
#pragma once

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "modem/ModemCtl.h"

struct ModemStatus {
    std::atomic<bool> registered{false};
    std::atomic<bool> connected{false};
    std::atomic<bool> dhcp_done{false};
    std::atomic<bool> internet_ok{false};

    void clear() {
        registered = false;
        connected = false;
        dhcp_done = false;
        internet_ok = false;
    }
};

struct ConnectState {
    // Written by the external-module thread, read by the connection loop.
    std::atomic<bool> sim_power_enabled{false};
    // Written by the connection loop; `connected` is also read by the display.
    ModemStatus modem_status;

    // Written (copies and resets) only with signal_lock held exclusively, read with it shared.
    std::shared_mutex signal_lock;
    SignalStrengthInfo signal_strength;
    SignalInfo signal_info = no_signal_info();

    static SignalInfo no_signal_info() {
        SignalInfo info;
        std::memset(&info, 0, sizeof(info));
        return info;
    }

    void setSignalStrength(const SignalStrengthInfo& strength) {
        std::unique_lock<std::shared_mutex> lock(signal_lock);
        signal_strength = strength;
    }
    void setSignalInfo(const SignalInfo& info) {
        std::unique_lock<std::shared_mutex> lock(signal_lock);
        std::memcpy(&signal_info, &info, sizeof(info));
    }
    void resetSignal() {
        std::unique_lock<std::shared_mutex> lock(signal_lock);
        signal_strength = SignalStrengthInfo{};
        signal_info = no_signal_info();
    }
};
