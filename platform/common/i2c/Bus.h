// One i2c bus of the external module. The board configuration's externalModuleBackend chooses
// the kernel's i2c-dev ("i2c") or the simulated module under the root ("file",
// i2c/SimulatedModule.h); the drivers above speak the same bytes to both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace vornapp::i2c {

// The unit path of a bus: "1" names "/dev/i2c-1"; an absolute path stands as it is. Throws
// std::invalid_argument for anything else.
std::string bus_device_path(const std::string& name);

class Bus {
  public:
    virtual ~Bus() = default;
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Opens a bus by its name (bus_device_path; the device lies under the root) with the board
    // configuration's backend. Throws std::runtime_error when it cannot be opened.
    static std::shared_ptr<Bus> open(const std::string& name);

    // Writes out to the device at address, then, when inLength is not 0, reads inLength bytes after
    // a repeated start. false: error (when given) says why. A device's first failure is logged, and
    // its recovery, so that a module that stays silent does not fill the log.
    bool transfer(uint8_t address, const uint8_t* out, size_t outLength, uint8_t* in = nullptr,
                  size_t inLength = 0, std::string* error = nullptr);
    // Controller registers: a write is [reg, data...], a read [reg] then the bytes.
    bool writeRegister(uint8_t address, uint8_t reg, const uint8_t* data, size_t length,
                       std::string* error = nullptr);
    bool readRegister(uint8_t address, uint8_t reg, uint8_t* data, size_t length,
                      std::string* error = nullptr);

    // What a driver above was asked, as text (the screen's last values): the simulated module keeps
    // it beside its state; the kernel's bus drops it.
    virtual void note(const std::string& topic, const std::string& text);

    const std::string& device() const { return m_device; }

  protected:
    explicit Bus(std::string device) : m_device(std::move(device)) {}
    virtual bool doTransfer(uint8_t address, const uint8_t* out, size_t outLength, uint8_t* in,
                            size_t inLength, std::string& error) = 0;

  private:
    std::string m_device;
    std::mutex m_mutex;  // one transfer at a time; guards m_failing
    std::set<uint8_t> m_failing;
};

}  // namespace vornapp::i2c
