// The modem data record (vornapp::Defaults::modem_data_file), written by whoever drives the
// modem (the simulator here) and read by the programs that need the unit's identity.
#pragma once

#include <cstdint>
#include <string>

namespace vornapp {

#pragma pack(push, 1)
struct ModemCtlData {
    uint64_t imei;  // the unit's identity
    char iccid[24];
    char operatorName[32];
    int32_t rssi;  // dBm
    int32_t sinr;  // dB
    uint8_t simSlot;
    uint8_t registered;
    uint8_t reserved[6];
};
#pragma pack(pop)

// The IMEI as the unit shows it everywhere (login name, archive names, answers): its decimal digits.
std::string imei_text(uint64_t imei);

class ModemCtlFile {
  public:
    // Blocks until the record exists with an IMEI, then fills data. Throws vornapp::lockfile_error
    // when the record stays locked, vornapp::modem_error when it is there but too short.
    static void waitForRead(ModemCtlData& data);
    // One attempt: false when there is no record yet.
    static bool read(ModemCtlData& data);
    static bool write(const ModemCtlData& data);
};

}  // namespace vornapp
