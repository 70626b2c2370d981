// The SSD1306 panel of the external module (kScreenAddress): its start-up sequence and whole-frame
// uploads. The control behind vornapp::i2c::Ssd1306CtlI::_ctl (Manager::makeCtl(1)).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "i2c/Bus.h"
#include "i2c/Ctl.h"
#include "i2c/Frame.h"

namespace vornapp::i2c {

class Ssd1306Ctl : public Ctl {
  public:
    explicit Ssd1306Ctl(std::shared_ptr<Bus> bus) : m_bus(std::move(bus)) {}

    // Display off, clock, 64-line multiplex, charge pump, horizontal addressing, the orientation of
    // the mounted panel, contrast, a blank frame, display on.
    bool init();
    // The whole frame, one page per transfer.
    bool show(const Frame& frame);
    // The screen object's last values, as JSON text (kept by the simulated module).
    void note(const std::string& values) { m_bus->note("screen", values); }

    const std::string& error() const { return m_error; }

  private:
    bool command(std::initializer_list<uint8_t> bytes);

    std::shared_ptr<Bus> m_bus;
    std::string m_error;
};

}  // namespace vornapp::i2c
