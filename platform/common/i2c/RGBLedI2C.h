// The external module's RGB LED, on the module controller's LED register (i2c/Registers.h).
// Components run from 0 (off) to 15 (full). The presets: A red (15, 0, 0), B blue (0, 0, 15),
// C green (0, 15, 0), D amber (15, 6, 0).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vornapp::i2c {
class ModuleController;
}

class RGBLedCtl {
  public:
    virtual ~RGBLedCtl() = default;
    // false for a component above 15 or when the module fails (the bus logs a failure).
    virtual bool setColor(uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual bool presetA() = 0;
    virtual bool presetB() = 0;
    virtual bool presetC() = 0;
    virtual bool presetD() = 0;
};

class RGBLedI2C {
  public:
    // bus as vornapp::i2c::Manager takes it; throws std::runtime_error when it cannot be opened.
    explicit RGBLedI2C(const std::string& bus);
    ~RGBLedI2C();
    RGBLedI2C(const RGBLedI2C&) = delete;
    RGBLedI2C& operator=(const RGBLedI2C&) = delete;

    // The LED's control, one per RGBLedI2C. It lives at least as long as this object, so a holder
    // may keep it shared or weak (a weak hold finds it gone once this object is).
    std::shared_ptr<RGBLedCtl> make_ctl();

  private:
    std::shared_ptr<vornapp::i2c::ModuleController> m_module;
    std::shared_ptr<RGBLedCtl> m_ctl;
};
