#include "i2c/Manager.h"

#include <stdexcept>

#include "i2c/ExternalModuleSIMCtlI.h"
#include "i2c/Ssd1306CtlI.h"

namespace vornapp::i2c {

Manager::Manager(const std::string& bus) : m_bus(Bus::open(bus)) {}

Manager::~Manager() {
    if (m_screen && Ssd1306CtlI::_ctl == m_screen)
        Ssd1306CtlI::_ctl.reset();
    if (m_module && ExternalModuleSIMCtlI::_ctl == m_module)
        ExternalModuleSIMCtlI::_ctl.reset();
}

namespace {

// The control in mine, made on the bus and put in the holder the first time.
template <typename Control>
std::shared_ptr<Ctl> make_once(std::shared_ptr<Ctl>& mine, std::shared_ptr<Control>& holder,
                               const std::shared_ptr<Bus>& bus) {
    if (!mine) {
        auto made = std::make_shared<Control>(bus);
        holder = made;
        mine = made;
    }
    return mine;
}

}  // namespace

std::shared_ptr<Ctl> Manager::makeCtl(int kind) {
    if (kind == Screen)
        return make_once(m_screen, Ssd1306CtlI::_ctl, m_bus);
    if (kind == ModuleController)
        return make_once(m_module, ExternalModuleSIMCtlI::_ctl, m_bus);
    throw std::invalid_argument("i2c: no control of kind " + std::to_string(kind));
}

}  // namespace vornapp::i2c
