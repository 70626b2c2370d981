// The link state of the client, with its log name and the status text shown on the module.
#pragma once

#include <cstdint>

#include "module/ModuleStates.h"

inline const char* link_state_name(uint8_t state) {
    static const char* const names[] = {"INIT", "BIND", "AUTH", "CONNECTED", "RESET"};
    return state <= RESET ? names[state] : "UNKNOWN";
}

inline const char* link_state_text(uint8_t state) {
    static const char* const texts[] = {"Init", "Binding...", "Authorization...", "Connected", "On Reset"};
    return state <= RESET ? texts[state] : "Error...";
}
