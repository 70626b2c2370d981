// The modem control of a board without modem, whose uplink is a wired interface: it is registered
// and connected while that interface is up and running, has no SIM slots and no signal; its
// autoconnect reads enabled, and stopping or starting it, or switching the radio, succeeds without
// effect. Nothing here
// reaches a device.
#pragma once

#include <string>

#include "modem/ModemCtl.h"

class DummyModemCtl : public ModemCtlI {
  public:
    explicit DummyModemCtl(std::string interface);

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

  private:
    bool linkRunning() const;

    std::string m_interface;
};
