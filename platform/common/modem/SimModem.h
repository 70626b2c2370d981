// The simulated modem of a host board (board configuration modemBackend "sim"). A control device
// path D stands for two files under the root: the state root_path(D), a JSON document that sim/ and
// tests set and read, and the journal root_path(D) + ".journal", one line per request in the order
// asked ("getCardStatus", "uimPowerOffSim 2", "setPowerState 1", ...). No state file: no modem.
// Requests and the functions below hold an exclusive flock on the state file for each
// read-modify-write; other tools that edit it while the modem is in use take the same lock.
//
// State document (every member optional, defaults below):
//   "power": false            radio on; set by ModemCtlI::setPowerState
//   "selectedSlot": 1         the slot whose card the modem uses; the simulated external module
//                             sets it to the slot it routes (0: none)
//   "slots": [{"card": 1, "power": false, "errorCode": 0}, {"card": 0, "power": false}]
//                             per slot its card (cardState numbering) and whether it is powered
//   "network": 1              registration the network grants: 1, or 2 (registration lost), 3 (denied)
//   "data": true              whether the network grants a data session
//   "autoconnect": 1          the autoconnect setting; "roaming": 0
//   "refuseAutoconnect": false  stopAutoconnect and startAutoconnect are refused (false, no change)
//   "signal": {"radioInterface": 8, "rssi": -67, "sinr": 12.5, "rsrq": -9, "rsrp": -95}
//                             sinr, rsrq and rsrp may be null (not measured)
//   "fail": []                names of requests that throw vornapp::modem_error
//
// The modem registers (registrationState = "network") only while its radio is on and the selected
// slot holds a powered card in state 1; otherwise it reports 0. It is connected (2) while
// registered with autoconnect 1 and "data", else disconnected (1). Signals read as their reset
// values while it is not registered.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modem/ModemCtl.h"

struct SimModemSlot {
    int card = 0;
    bool power = false;
    int errorCode = 0;
};

struct SimModemState {
    bool power = false;
    int selectedSlot = 1;
    std::vector<SimModemSlot> slots{{1, false, 0}, {0, false, 0}};
    int network = 1;
    bool data = true;
    int autoconnect = 1;
    int roaming = 0;
    bool refuseAutoconnect = false;
    SignalStrengthInfo signal{8, -67, 12.5f, -9, -95};
    std::vector<std::string> fail;

    int registrationState() const;
    int connectionStatus() const;
};

class SimModem : public ModemCtlI {
  public:
    // Throws vornapp::modem_error when the device has no state file.
    explicit SimModem(std::string device);

    ServingSystem getServingSystem() override;
    int connectionStatus() override;
    SignalStrengthInfo getSignalStrength() override;
    SignalInfo getSignalInfo() override;
    std::vector<CardStatus> getCardStatus() override;
    bool uimPowerOffSim(int slot) override;
    bool uimPowerOnSim(int slot) override;
    AutoconnectSettings autoconnectSettings() override;
    bool stopAutoconnect() override;
    bool startAutoconnect() override;
    bool setOnline(bool online) override;

    // The state side, for sim/ and tests. Each call holds the state file's lock.
    static std::string statePath(const std::string& device);
    static std::string journalPath(const std::string& device);
    // Makes the simulated device with this state and an empty journal.
    static bool create(const std::string& device, const SimModemState& state);
    // Both throw vornapp::modem_error when there is no device or its state is unreadable.
    static SimModemState read(const std::string& device);
    static void update(const std::string& device, const std::function<void(SimModemState&)>& change);
    static std::vector<std::string> journal(const std::string& device);

  private:
    // Runs one request under the lock: journals it, throws when it is to fail, hands the state to
    // body and writes it back when body returns true.
    void transact(const std::string& request, const std::function<bool(SimModemState&)>& body);
    // The autoconnect setting to enabled (1) or disabled (0), unless the state refuses it.
    bool setAutoconnect(bool enabled, const char* request);

    std::string m_device;
};
