// The board's modem, one request at a time, on its control device. The board configuration's
// modemBackend chooses the side: "qmi" speaks QMI to the device through libqmi-glib; "sim" is the
// simulated modem of vornapp/SimModem.h, whose state file stands at the device path under the root.
#pragma once

#include <memory>
#include <string>

#include "vornapp/ModemCtl.h"

class QMIDeviceCtl : public ModemCtlI {
  public:
    // Opens the device; throws vornapp::modem_error when it is missing, is no modem or does not
    // answer within a few seconds.
    explicit QMIDeviceCtl(const std::string& device);
    ~QMIDeviceCtl() override;
    QMIDeviceCtl(const QMIDeviceCtl&) = delete;
    QMIDeviceCtl& operator=(const QMIDeviceCtl&) = delete;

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

  private:
    std::unique_ptr<ModemCtlI> m_backend;
};
