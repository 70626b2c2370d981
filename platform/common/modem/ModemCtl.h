// Modem control: the records of the modem's answers and the interface every modem backend offers.
// Numbers follow the modem's QMI numbering, so the QMI backend passes them through unchanged:
//   registrationState  0 not registered, 1 registered, 2 searching, 3 denied, 4 unknown
//   connectionStatus   1 disconnected, 2 connected, 3 suspended, 4 authenticating
//   cardState          0 absent, 1 present, 2 error
//   autoconnect state  0 disabled, 1 enabled, 2 paused
//   radio interface    -1 none, 1 CDMA 1x, 2 EV-DO, 4 GSM, 5 UMTS, 8 LTE, 9 TD-SCDMA, 12 5G NR
// Requests throw vornapp::modem_error when the modem cannot be asked or gives no usable answer.
// The four requests that return bool give false when the modem answered but refused the request.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

struct ServingSystem {
    int registrationState = 0;
    int psAttachState = 0;             // 0 unknown, 1 attached, 2 detached
    std::vector<int> radioInterfaces;  // the technologies in use
};

// The reset value (as constructed) stands for "no signal".
struct SignalStrengthInfo {
    int radioInterface = -1;
    int rssi = -128;            // dBm
    std::optional<float> sinr;  // dB, LTE only
    std::optional<int> rsrq;    // dB
    std::optional<int> rsrp;    // dBm, LTE only
};

// The signal of every technology the modem measures, a 192-byte record that is copied as bytes;
// all zero means nothing measured. A block counts only when its `present` flag is set. Levels are
// in dBm, quality ratios in dB.
struct SignalInfo {
    struct Cdma {
        uint8_t present;
        uint8_t reserved[3];
        int32_t rssi;
        float ecio;
    };
    struct Hdr {
        uint8_t present;
        uint8_t sinrLevel;  // 0 (worst) to 8 (best)
        uint8_t reserved[2];
        int32_t rssi;
        float ecio;
        int32_t io;
    };
    struct Gsm {
        uint8_t present;
        uint8_t reserved[3];
        int32_t rssi;
    };
    struct Wcdma {
        uint8_t present;
        uint8_t reserved[3];
        int32_t rssi;
        float ecio;
    };
    struct Lte {
        uint8_t present;
        uint8_t reserved[3];
        int32_t rssi;
        int32_t rsrq;
        int32_t rsrp;
        float sinr;
    };
    struct Tdscdma {
        uint8_t present;          // rssi
        uint8_t extendedPresent;  // rscp, ecio and sinr
        uint8_t reserved[2];
        int32_t rssi;
        int32_t rscp;
        int32_t ecio;
        int32_t sinr;  // whole dB
    };
    struct Nr5g {
        uint8_t present;      // rsrp and sinr
        uint8_t rsrqPresent;  // rsrq
        uint8_t reserved[2];
        int32_t rsrp;
        float sinr;
        int32_t rsrq;
    };

    Cdma cdma;
    Hdr hdr;
    Gsm gsm;
    Wcdma wcdma;
    Lte lte;
    Tdscdma tdscdma;
    Nr5g nr5g;
    uint8_t reserved[88];

    // The SINR values the record holds, in this order: the integer one (TD-SCDMA, when both of
    // its flags are set), the first real one (LTE), the second real one (5G NR).
    std::vector<double> sinrValues() const {
        std::vector<double> values;
        if (tdscdma.present && tdscdma.extendedPresent)
            values.push_back(static_cast<double>(tdscdma.sinr));
        if (lte.present)
            values.push_back(lte.sinr);
        if (nr5g.present)
            values.push_back(nr5g.sinr);
        return values;
    }
};
static_assert(sizeof(SignalInfo) == 192, "the signal-information record is 192 bytes");
static_assert(std::is_trivially_copyable<SignalInfo>::value,
              "the signal-information record is copied as bytes");

// One SIM slot of the card status, in slot order (slot n is list position n - 1).
struct CardStatus {
    int cardState = 0;
    int errorCode = 0;  // the modem's card error code when cardState is 2
};

struct AutoconnectSettings {
    int state = 0;
    int roaming = 0;  // 0 also while roaming, 1 home network only
};

class ModemCtlI {
  public:
    virtual ~ModemCtlI() = default;

    virtual ServingSystem getServingSystem() = 0;
    virtual int connectionStatus() = 0;
    virtual SignalStrengthInfo getSignalStrength() = 0;
    virtual SignalInfo getSignalInfo() = 0;
    virtual std::vector<CardStatus> getCardStatus() = 0;
    virtual bool uimPowerOffSim(int slot) = 0;  // slot from 1
    virtual bool uimPowerOnSim(int slot) = 0;
    virtual AutoconnectSettings autoconnectSettings() = 0;
    virtual bool stopAutoconnect() = 0;       // autoconnect setting to disabled
    virtual bool startAutoconnect() = 0;      // autoconnect setting to enabled
    virtual bool setOnline(bool online) = 0;  // operating mode online, or low power (radio off)

    // Radio on (online) or off (low power) for the board's modem (its configured control device).
    // Never throws: false, with a log line, when the modem could not be switched; false without
    // touching anything on a board without modem (modemType 254).
    static bool setPowerState(bool on);
};
