#include "i2c/Bus.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "i2c/I2cBackends.h"

#include "settings/Globals.h"
#include "vornapp/Logger.h"

namespace vornapp::i2c {

std::string bus_device_path(const std::string& name) {
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos && name.size() < 6)
        return "/dev/i2c-" + name;
    if (name.size() > 1 && name[0] == '/' && name.back() != '/')
        return name;
    throw std::invalid_argument("i2c bus '" + name + "': neither a bus number nor an absolute path");
}

std::shared_ptr<Bus> Bus::open(const std::string& name) {
    const std::string device = bus_device_path(name);
    const std::string& backend = Globals::m_board_config->externalModuleBackend;
    if (backend == "i2c")
        return open_kernel_bus(device);
    if (backend == "file")
        return open_simulated_bus(device);
    throw std::runtime_error("i2c bus " + device + ": unknown external-module backend '" + backend + "'");
}

bool Bus::transfer(uint8_t address, const uint8_t* out, size_t outLength, uint8_t* in, size_t inLength,
                   std::string* error) {
    std::string why;
    std::lock_guard<std::mutex> lock(m_mutex);
    const bool ok = doTransfer(address, out, outLength, in, inLength, why);
    if (!ok && m_failing.insert(address).second)
        Logger::log(4, "i2c %s: device 0x%02x: %s", m_device.c_str(), address, why.c_str());
    if (ok && m_failing.erase(address) > 0)
        Logger::log(2, "i2c %s: device 0x%02x answers again", m_device.c_str(), address);
    if (!ok && error) {
        char name[16];
        std::snprintf(name, sizeof(name), "device 0x%02x: ", address);
        *error = name + why;
    }
    return ok;
}

bool Bus::writeRegister(uint8_t address, uint8_t reg, const uint8_t* data, size_t length,
                        std::string* error) {
    std::vector<uint8_t> out;
    out.reserve(length + 1);
    out.push_back(reg);
    out.insert(out.end(), data, data + length);
    return transfer(address, out.data(), out.size(), nullptr, 0, error);
}

bool Bus::readRegister(uint8_t address, uint8_t reg, uint8_t* data, size_t length, std::string* error) {
    return transfer(address, &reg, 1, data, length, error);
}

void Bus::note(const std::string&, const std::string&) {}

}  // namespace vornapp::i2c
