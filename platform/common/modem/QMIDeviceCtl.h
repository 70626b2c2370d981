// The board's modem, one request at a time, on its control device. The board configuration's
// modemBackend chooses the side: "qmi" speaks QMI to the device through libqmi-glib; "sim" is the
// simulated modem of modem/SimModem.h, whose state file stands at the device path under the root.
// The requests are the chosen backend's: ctl->getServingSystem(), (*ctl).connectionStatus(), ...
#pragma once

#include <memory>
#include <string>

#include "modem/ModemCtl.h"

class QMIDeviceCtl {
  public:
    // Opens the device; throws vornapp::modem_error when it is missing, is no modem or does not
    // answer within a few seconds.
    explicit QMIDeviceCtl(const std::string& device);

    ModemCtlI& operator*() const { return *m_backend; }
    ModemCtlI* operator->() const { return m_backend.get(); }

  private:
    std::unique_ptr<ModemCtlI> m_backend;
};
