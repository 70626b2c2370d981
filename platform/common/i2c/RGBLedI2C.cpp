/*
 * Turns colour and preset calls into writes of the module controller's LED register, all through
 * the one ModuleController opened at construction. The control shares that ModuleController, so a
 * holder that outlives the RGBLedI2C can still set colours.
 */
#include "i2c/RGBLedI2C.h"

#include "i2c/ModuleController.h"

namespace {

class ModuleLed : public RGBLedCtl {
  public:
    explicit ModuleLed(std::shared_ptr<vornapp::i2c::ModuleController> module)
        : m_module(std::move(module)) {}
    bool setColor(uint8_t red, uint8_t green, uint8_t blue) override {
        return m_module->setLed(red, green, blue);
    }
    // Presets go through setColor, so they return false on the same failures.
    bool presetA() override { return setColor(15, 0, 0); }
    bool presetB() override { return setColor(0, 0, 15); }
    bool presetC() override { return setColor(0, 15, 0); }
    bool presetD() override { return setColor(15, 6, 0); }

  private:
    std::shared_ptr<vornapp::i2c::ModuleController> m_module;
};

}  // namespace

RGBLedI2C::RGBLedI2C(const std::string& bus)
    : m_module(std::make_shared<vornapp::i2c::ModuleController>(vornapp::i2c::Bus::open(bus))) {}

RGBLedI2C::~RGBLedI2C() = default;

std::shared_ptr<RGBLedCtl> RGBLedI2C::make_ctl() {
    if (!m_ctl)
        m_ctl = std::make_shared<ModuleLed>(m_module);
    return m_ctl;
}
