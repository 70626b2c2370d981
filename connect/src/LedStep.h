// The RGB LED shows the state of the record's writer (module/ModuleStates.h): the updater or the
// link client; any other source leaves the LED as it is. Each table has its own blink phase, which
// flips after every call it makes, so a blinking state alternates every 100 ms cycle.
#pragma once

#include <cstdint>
#include <memory>

#include "i2c/RGBLedI2C.h"
#include "module/ModuleStates.h"

struct LedCall {
    enum Kind { Color, PresetA, PresetB, PresetC, PresetD };
    Kind kind;
    uint8_t red = 0, green = 0, blue = 0;  // for Color
};

enum class LedTable { LinkClient, Updater };

LedCall led_call(LedTable table, uint8_t state, bool phase);

class LedStep {
  public:
    explicit LedStep(std::weak_ptr<RGBLedCtl> led) : m_led(std::move(led)) {}

    void update_led(uint8_t stateSource, uint8_t state);

  private:
    void show(LedTable table, uint8_t state, bool& phase);

    std::weak_ptr<RGBLedCtl> m_led;
    bool m_linkPhase = true;
    bool m_updaterPhase = false;
};
