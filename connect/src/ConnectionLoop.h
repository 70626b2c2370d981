// The connection loop: every pass powers the modem on until that succeeds, finds the WAN interface,
// keeps it in raw-IP mode and up, drops the lease when its address is gone, applies the SIM power
// decision and, every 5 s, polls the modem: registration, signal and connection. While
// connected it runs DHCP once per connection and tests reachability through the WAN interface;
// while not, it restarts autoconnect, and the back-off stops it at growing intervals.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "Backoff.h"
#include "ConnectState.h"
#include "ModemRequests.h"
#include "netvane/DHCPClient.h"
#include "netvane/InterfaceManager.h"

struct ConnectConfig {
    bool noModem = false;              // the board has no modem
    std::string device;                // the modem's control device
    std::string wan;                   // the modem's network interface
    std::vector<std::string> targets;  // reachability targets, IPv4 literals
    bool powered = false;              // the modem's power-on at start succeeded
};

class ConnectionLoop {
  public:
    using Clock = std::chrono::steady_clock;

    ConnectionLoop(ConnectState& state, ConnectConfig config);

    // Passes until the run flag is clear; each ends with a flush of the log and a 5 s sleep.
    void connection_loop();
    // One pass; a failure is logged at level 5 with its text.
    void pass();

  private:
    void passSteps();
    // The WAN interface of the list, or nullptr.
    const netvane::Interface* find_interface(const std::vector<netvane::Interface>& list) const;
    // Raw-IP mode on and the link up; either one missing drops the lease.
    void ensure_raw_ip(netvane::Interface& wan);
    void poll(const netvane::Interface& wan);
    void tryConnected(const netvane::Interface& wan);
    void noSignal();

    ConnectState& m_state;
    ConnectConfig m_config;
    ModemRequests m_modem;
    bool m_powered;  // asked again each pass until a power-on succeeds
    netvane::InterfaceManager m_interfaces;
    netvane::UdhcpcDHCPClient m_dhcp{1, 3};
    Clock::time_point m_lastPoll;
    Backoff m_backoff;
};
