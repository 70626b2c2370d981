// The simulated external module (board configuration "externalModuleBackend": "file"): a bus
// whose screen and controller behave as the real ones (i2c/Registers.h), their state in a
// folder per bus under the root, /sys/i2c-sim/<bus device name>/ ("i2c-1" for "1" and "/dev/i2c-1").
// Outside a process's own transfers the screen keeps only what its files show; the controller
// keeps its selected memory region and address per process.
#pragma once

#include <optional>
#include <string>

#include "i2c/Frame.h"

namespace vornapp::i2c {

struct SimulatedModuleFiles {
    explicit SimulatedModuleFiles(const std::string& bus);  // as vornapp::i2c::bus_device_path takes it

    std::string folder;
    std::string cards;                // read: the slots that hold a card, e.g. "1 2"; missing or empty: none
    std::string selected;             // written: the slot routed to the modem, "0", "1" or "2"; a
                                      // simulated modem of the board (SimModem) then uses that slot
    std::string led;                  // written: "red green blue", 0 to 15 each
    std::string version;              // written: the firmware-version record, 16 hex digits
    std::string screen;               // written: the panel as a 128x64 binary PGM (P5), 255 lit, 0 dark,
                                      // after each whole frame and each change of the display's state
    std::string screenValues;         // written: JSON, the screen object's last value of each update
    std::string region(int n) const;  // read and written: memory region n; its size is the file's

    // The screen image decoded; nothing when it is missing or not such an image.
    std::optional<Frame> picture() const;
};

}  // namespace vornapp::i2c
