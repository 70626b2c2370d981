// The external module's controller (kModuleAddress; register map in i2c/Registers.h): SIM
// switch, RGB LED, firmware-version record, identity and memory regions. Each call is a few bus
// transfers; a failure gives false or nothing, and error() says why.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i2c/Bus.h"
#include "i2c/Ctl.h"
#include "module/FirmwareVersion.h"

namespace vornapp::i2c {

class ModuleController : public Ctl {
  public:
    struct Id {
        uint16_t vendor;
        uint16_t product;
    };
    // Told after each block of a region read or written: bytes done, bytes in all.
    using Progress = std::function<void(size_t done, size_t total)>;

    explicit ModuleController(std::shared_ptr<Bus> bus) : m_bus(std::move(bus)) {}

    std::optional<uint8_t> cards();  // bit n-1: slot n holds a card
    bool select(uint8_t slot);       // 0 routes no SIM
    bool setLed(uint8_t red, uint8_t green, uint8_t blue);
    bool setVersion(const FirmwareVersion& version);
    std::optional<Id> id();

    std::optional<uint32_t> regionSize(uint8_t region);  // 0: the module has no such region
    std::optional<std::vector<uint8_t>> readRegion(uint8_t region, const Progress& progress = {});
    // Erases the region, writes data from its start and reads it back to verify.
    bool writeRegion(uint8_t region, const std::vector<uint8_t>& data, const Progress& progress = {});

    const std::string& error() const { return m_error; }
    const std::shared_ptr<Bus>& bus() const { return m_bus; }

  private:
    bool write(uint8_t reg, const uint8_t* data, size_t length);
    bool read(uint8_t reg, uint8_t* data, size_t length);
    bool setAddress(uint32_t address);
    bool fail(const std::string& why);

    std::shared_ptr<Bus> m_bus;
    std::string m_error;
};

}  // namespace vornapp::i2c
