// The external module's i2c bus and the controls made on it. makeCtl(Screen) makes the screen's
// panel control (Ssd1306CtlI::_ctl), makeCtl(ModuleController) the module controller behind the
// SIM calls (ExternalModuleSIMCtlI::_ctl). The static holders keep a control while its Manager lives; the
// Manager's end releases the controls it made. Make and release them on one thread, before and
// after their use.
#pragma once

#include <memory>
#include <string>

#include "i2c/Bus.h"
#include "i2c/Ctl.h"

namespace vornapp::i2c {

class Manager {
  public:
    // The kinds of control makeCtl makes.
    enum CtlKind : int { Screen = 1, ModuleController = 2 };

    // bus: "1" or a device path such as "/dev/i2c-1" (under the root). Throws std::runtime_error
    // when the bus cannot be opened, std::invalid_argument for a malformed name.
    explicit Manager(const std::string& bus);
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // The control of the kind, made once and put in its holder.
    // Throws std::invalid_argument for another kind.
    std::shared_ptr<Ctl> makeCtl(int kind);

    const std::shared_ptr<Bus>& bus() const { return m_bus; }

  private:
    std::shared_ptr<Bus> m_bus;
    std::shared_ptr<Ctl> m_screen;
    std::shared_ptr<Ctl> m_module;
};

}  // namespace vornapp::i2c
