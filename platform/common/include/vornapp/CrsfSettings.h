// CRSF modes of the unit's CRSF line and the device address each stands for: the address the
// unit puts on the RC-channels frames it sends and names as the origin of its heartbeats.
#pragma once

#include <cstdint>

struct CrsfSettings {
    enum Mode : int {
        FlightController = 0,  // the line goes to the flight controller's CRSF receiver input
        Receiver = 1,          // the unit stands in for a CRSF receiver
        Transmitter = 2,       // the unit stands in for a CRSF transmitter module
    };

    // Unknown modes fall back to the flight-controller address.
    static uint8_t modeToCrsfAddr(int mode);
};
