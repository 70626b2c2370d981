// The external-module status record, shared between processes as a 64-byte file
// (vornapp::Defaults::external_module_file). Every access takes an exclusive lock on the file, so
// each update is one read-modify-write that no other writer interleaves.
#pragma once

#include <cstdint>
#include <string>

#include "module/ModuleStates.h"

namespace vornapp {

#pragma pack(push, 1)
struct ExternalModuleData {
    uint8_t forcedSim;  // 0 automatic SIM choice, n only slot n
    uint8_t reserved;
    uint8_t powerSimEnable;
    uint8_t noData;       // login keeps failing: the connection manager may switch SIM
    uint8_t dataNetwork;  // bit 0 toggles per network receive, bit 1 per send
    uint8_t dataFc;       // the same for the flight-controller link
    uint8_t stateSource;  // a StateSource (module/ModuleStates.h)
    uint8_t state;        // the writer's state code
    uint64_t countdown;   // seconds
    char stateStr[21];
    char statusStr[21];
    char idStr[6];
};
#pragma pack(pop)
static_assert(sizeof(ExternalModuleData) == 64, "the external-module record is 64 bytes");

// A new record: all zero but stateSource and state, StateSource::None (0xFE).
ExternalModuleData new_external_module_data();

class SharedExternalModule {
  public:
    // Replaces the whole record.
    static bool write(const ExternalModuleData& data);
    // The record's current contents; false (data unchanged) when it cannot be read.
    static bool read(ExternalModuleData& data);

    // Texts are cut to fit their field (20, 20 and 5 characters) and NUL-padded.
    static bool updateStateStr(const std::string& text);
    static bool updateStatusStr(const std::string& text);
    static bool updateIdStr(const std::string& text);
    static bool updateState(StateSource source, uint8_t state);
    static bool updateDataFc(uint8_t bits);
    static bool updateDataNetwork(uint8_t bits);
    static bool updatePowerSimEnable(uint8_t enable);
    static bool updateNoData(uint8_t noData);
    static bool updateForcedSim(uint8_t slot);
    static bool updateCountdown(uint64_t seconds);
};

}  // namespace vornapp
