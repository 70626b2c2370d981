// The simulated module's controller (internal to the common library): the register map of
// i2c/Registers.h over the files of i2c/SimulatedModule.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "i2c/SimulatedModule.h"

namespace vornapp::i2c {

class SimController {
  public:
    explicit SimController(const SimulatedModuleFiles& files) : m_files(files) {}

    bool write(uint8_t reg, const uint8_t* data, size_t length, std::string& error);
    bool read(uint8_t reg, uint8_t* data, size_t length, std::string& error);

  private:
    uint8_t cards();
    // MEM_DATA: 1 to 32 bytes at the address inside an existing region, which then advances.
    bool memData(uint8_t* data, size_t length, bool writing, std::string& error);
    void keep(const std::string& path, const std::string& text);
    // The module routes the selected slot's card to the board's modem: a simulated modem then
    // uses that slot (0: no card reaches it).
    void routeToModem(uint8_t slot);

    const SimulatedModuleFiles& m_files;
    std::string m_routeError;  // the last failure to route, logged once
    std::string m_badCards;    // the cards file's last content that was logged as bad
    uint8_t m_region = 0;
    uint32_t m_address = 0;
};

}  // namespace vornapp::i2c
