// The QMI side of QMIDeviceCtl (internal to the common library): libqmi-glib on the modem's control
// device. Each object runs libqmi on a GLib main context of its own, iterated only inside its calls,
// so requests are synchronous and objects on different threads do not meet.
#pragma once

#include <map>
#include <string>

#include "modem/ModemCtl.h"

typedef struct _GMainContext GMainContext;
typedef struct _QmiDevice QmiDevice;
typedef struct _QmiClient QmiClient;

class QmiModem : public ModemCtlI {
  public:
    static constexpr unsigned kTimeoutSeconds = 5;  // every exchange with the modem

    // Throws vornapp::modem_error when the device is missing, is no QMI device or does not answer.
    explicit QmiModem(const std::string& device);
    ~QmiModem() override;
    QmiModem(const QmiModem&) = delete;
    QmiModem& operator=(const QmiModem&) = delete;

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

    struct Call;  // one asynchronous libqmi call run to its end

  private:
    QmiClient* client(int service);
    bool setAutoconnect(bool enabled, const char* request);

    std::string m_path;
    GMainContext* m_context = nullptr;
    QmiDevice* m_device = nullptr;
    std::map<int, QmiClient*> m_clients;  // by QMI service, allocated on first use
};
