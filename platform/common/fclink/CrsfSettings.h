// CRSF line modes and the device address each one speaks as.
#pragma once

#include <cstdint>
#include <string>

class CrsfSettings {
  public:
    enum class CrsfMode : uint8_t {
        RX = 0,  // the unit stands in for a receiver towards the flight controller
        TX = 1,  // the unit stands in for a transmitter module
    };

    // "RX"/"TX" (any case); anything else is RX.
    static CrsfMode strToCrsfMode(const std::string& text);
    static std::string crsfModeToStr(CrsfMode mode);
    // CRSF device address of the mode: 0xEC receiver, 0xEE transmitter module.
    static uint8_t modeToCrsfAddr(CrsfMode mode);
};
