// The modem requests of the connection loop. Each request opens its own control object on the
// device and closes it right after, so no modem handle stays open between requests.
#pragma once

#include <string>
#include <vector>

#include "modem/ModemCtl.h"
#include "modem/QMIDeviceCtl.h"

class ModemRequests {
  public:
    explicit ModemRequests(std::string device) : m_device(std::move(device)) {}

    // One request on a fresh control object.
    template <typename Request>
    auto ask(Request request) {
        QMIDeviceCtl ctl(m_device);
        return request(*ctl);
    }

    bool modem_is_registered();  // registration state 1
    bool modem_is_connected();   // connection status 2
    // Each slot of the card status in turn: a card in error is powered off first, then after 1 s
    // the slot is powered on or off as asked. Results are not checked.
    void modem_apply_sim_power(bool enabled);
    // Stop only when autoconnect is enabled, start only when it is disabled; another setting
    // leaves the modem alone. A refusal throws vornapp::modem_error.
    void modem_stop_autoconnect();
    void modem_start_autoconnect();

  private:
    std::string m_device;
};
