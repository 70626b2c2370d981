/*
 * Repeats a pass that brings the modem's link into shape and then polls the modem; an exception
 * from a step ends just that pass. The order matters: interface, raw-IP mode and SIM power are
 * settled before the poll, and the back-off judges the flags that the poll has left. The lease
 * flag dhcp_done ties the steps together: several places clear it when the link, address or
 * connection goes, and tryConnected alone sets it again.
 */
#include "ConnectionLoop.h"

#include <net/if.h>

#include <string_view>
#include <thread>

#include "core/Errors.h"
#include "modem/DummyModemCtl.h"
#include "network/NetworkInterfaces.h"
#include "network/RawIp.h"
#include "network/Reachability.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using vornapp::Logger;
using vornapp::modem_error;

namespace {

constexpr std::chrono::seconds kPollPeriod{5};
constexpr std::chrono::seconds kPassSleep{5};
constexpr int kConnectTries = 3;

void sleep_for(std::chrono::milliseconds time) {
    std::this_thread::sleep_for(time);  // resumes after a signal for the rest of its time
}

bool running() {
    return vornapp::Globals::m_threads_started != 0;
}

// True when the addresses could be read and none of them is an IPv4 address of the interface. An
// address's label is its interface's name, or that name and ":alias".
bool lost_ipv4_address(const std::string& name) {
    std::vector<interface_info> table;
    int count = 0;
    do {  // a full table may have left addresses out
        // With 20 addresses, 16 entries come back full, the table grows to 32, and the second
        // call's 20 ends the loop. Growth stops at 4096 entries.
        table.resize(table.empty() ? 16 : table.size() * 2);
        count = get_network_interfaces(table.data(), static_cast<int>(table.size()));
    } while (count == static_cast<int>(table.size()) && table.size() < 4096);
    // A failed read proves nothing about the address, so the lease is kept.
    if (count < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        const std::string_view label = vornapp::field_text(table[i].name);
        if (label.substr(0, label.find(':')) == name)
            return false;
    }
    return true;
}

}  // namespace

ConnectionLoop::ConnectionLoop(ConnectState& state, ConnectConfig config)
    : m_state(state),
      m_config(std::move(config)),
      m_modem(m_config.device),
      m_powered(m_config.powered),
      m_lastPoll(Clock::now()),
      m_backoff(m_lastPoll) {}

void ConnectionLoop::connection_loop() {
    while (running()) {
        pass();
        Logger::flush();
        sleep_for(kPassSleep);
    }
}

void ConnectionLoop::pass() {
    try {
        passSteps();
    } catch (const std::exception& e) {
        Logger::log(5, "%s", e.what());
    }
}

const netvane::Interface* ConnectionLoop::find_interface(const std::vector<netvane::Interface>& list) const {
    for (const netvane::Interface& iface : list)
        if (iface.name() == m_config.wan)
            return &iface;
    return nullptr;
}

void ConnectionLoop::passSteps() {
    if (m_config.noModem) {
        DummyModemCtl dummy("eth0");
        throw modem_error("Modem not used. Skipped");
    }
    if (!m_powered) {
        m_powered = ModemCtlI::setPowerState(true);
        if (!m_powered)
            Logger::log(4, "Modem power-on failed: asked again at the next pass");
    }

    std::vector<netvane::Interface> list = m_interfaces.getNetworkInterfaces();
    const netvane::Interface* found = find_interface(list);
    if (found == nullptr) {
        // An interface that comes back needs a new lease.
        m_state.modem_status.dhcp_done = false;
        Logger::log(3, "Interface name '%s' not found", m_config.wan.c_str());
        throw modem_error("Modem not found. Skipped");
    }
    netvane::Interface wan = *found;
    ensure_raw_ip(wan);
    if (m_state.modem_status.dhcp_done && lost_ipv4_address(m_config.wan)) {
        m_state.modem_status.dhcp_done = false;
        Logger::log(3, "Interface '%s' has no IPv4 address", m_config.wan.c_str());
    }

    // Read once, since the external-module thread may change it between the two uses.
    const bool simPower = m_state.sim_power_enabled;
    m_modem.modem_apply_sim_power(simPower);
    if (!simPower) {
        noSignal();
        throw modem_error("Power SIM is disabled");
    }

    const Clock::time_point now = Clock::now();
    // If poll throws, m_lastPoll keeps its old value and the next pass polls again. The time is
    // taken before the poll, so what the poll itself takes counts towards the next period.
    if (now - m_lastPoll > kPollPeriod) {
        poll(wan);
        m_lastPoll = now;
    }

    if (m_backoff.due(now)) {
        const bool online = m_state.modem_status.registered && m_state.modem_status.connected;
        if (!online)
            m_modem.modem_stop_autoconnect();
        // Reached only when the stop did not throw; otherwise the step stays due with its period
        // unchanged. Offline steps take the period from 5 s to 10, 20, 40 and 80 s.
        m_backoff.stepped(now, online);
    }
}

void ConnectionLoop::ensure_raw_ip(netvane::Interface& wan) {
    const bool rawIp = check_raw_ip(m_config.wan);
    const bool up = (wan.flags & IFF_UP) != 0;
    if (rawIp && up)
        return;
    // A link taken down, or found down, has lost its routes: the lease is to be acquired again.
    m_state.modem_status.dhcp_done = false;
    if (rawIp) {
        Logger::log(3, "Interface '%s' is down", m_config.wan.c_str());
    } else {
        // The mode is changed with the link down; the last step below brings the link up in both
        // cases.
        if (m_interfaces.setLinkState(wan, false) != 0)
            throw modem_error("Failed to bring down interface");
        if (set_raw_ip(m_config.wan) < 0)
            throw modem_error("Failed to set raw_ip");
    }
    if (m_interfaces.setLinkState(wan, true) != 0)
        throw modem_error("Failed to bring up interface");
}

void ConnectionLoop::poll(const netvane::Interface& wan) {
    ModemStatus& status = m_state.modem_status;
    status.registered = m_modem.modem_is_registered();
    if (!status.registered) {
        noSignal();
        return;
    }
    m_state.setSignalStrength(m_modem.ask([](ModemCtlI& m) { return m.getSignalStrength(); }));
    m_state.setSignalInfo(m_modem.ask([](ModemCtlI& m) { return m.getSignalInfo(); }));
    // Each failed try restarts autoconnect and waits 1 s, so three of them sleep for 3 s. The last
    // restart is not checked here; the next poll sees its result.
    for (int i = 0; i < kConnectTries; ++i) {
        status.connected = m_modem.modem_is_connected();
        if (status.connected) {
            tryConnected(wan);
            return;
        }
        status.dhcp_done = false;
        m_modem.modem_stop_autoconnect();
        m_modem.modem_start_autoconnect();
        sleep_for(std::chrono::seconds(1));
    }
}

void ConnectionLoop::tryConnected(const netvane::Interface& wan) {
    ModemStatus& status = m_state.modem_status;
    // DHCP runs only without a lease; a failure leaves the flag false, and the next connected poll
    // tries again.
    if (!status.dhcp_done && m_dhcp.acquire(wan) == 0)
        status.dhcp_done = true;
    // A copy, so that the port is not appended to the configured targets again at each poll.
    std::vector<std::string> targets = m_config.targets;
    for (std::string& target : targets)
        target += ":443";
    const bool reachable = is_tcp_connected_iface(targets, m_config.wan);
    // exchange stores the new result and returns the old one, so just a change is logged.
    if (reachable != status.internet_ok.exchange(reachable))
        Logger::log(2, "Internet %s through %s", reachable ? "reachable" : "not reachable",
                    m_config.wan.c_str());
}

void ConnectionLoop::noSignal() {
    m_state.resetSignal();
    m_state.modem_status.clear();
}
