// The state fields of the external-module record (module/ExternalModule.h): stateSource names the
// program that wrote state, and each writer has state codes of its own. The numbers are the
// record's, read by the connection manager's LED step.
#pragma once

#include <cstdint>

namespace vornapp {

// The writers of the record's state; None marks a record that no writer has touched yet.
enum class StateSource : uint8_t { Updater = 1, LinkClient = 4, None = 0xFE };

// The updater's state codes: its progress.
struct UpdaterState {
    enum Code : uint8_t { Done = 0, Checking = 1, Erasing = 2, Writing = 3, Downloading = 4, Error = 254 };
};

}  // namespace vornapp

// The link client's state codes: its link state.
enum ClientLinkState : uint8_t { INIT = 0, BIND = 1, AUTH = 2, CONNECTED = 3, RESET = 4 };
