#include "i2c/ModuleController.h"

#include <algorithm>

#include "i2c/Registers.h"

namespace vornapp::i2c {

namespace {

uint32_t le32(const uint8_t* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

bool ModuleController::fail(const std::string& why) {
    m_error = why;
    return false;
}

bool ModuleController::write(uint8_t reg, const uint8_t* data, size_t length) {
    return m_bus->writeRegister(kModuleAddress, reg, data, length, &m_error);
}

bool ModuleController::read(uint8_t reg, uint8_t* data, size_t length) {
    return m_bus->readRegister(kModuleAddress, reg, data, length, &m_error);
}

std::optional<uint8_t> ModuleController::cards() {
    uint8_t bits = 0;
    if (!read(reg::kCards, &bits, 1))
        return std::nullopt;
    return bits;
}

bool ModuleController::select(uint8_t slot) {
    return write(reg::kSelect, &slot, 1);
}

bool ModuleController::setLed(uint8_t red, uint8_t green, uint8_t blue) {
    const uint8_t rgb[3] = {red, green, blue};
    if (std::max({red, green, blue}) > reg::kLedMax)
        return fail("LED components run from 0 to 15");
    return write(reg::kLed, rgb, 3);
}

bool ModuleController::setVersion(const FirmwareVersion& version) {
    return write(reg::kVersion, version.bytes.data(), version.bytes.size());
}

std::optional<ModuleController::Id> ModuleController::id() {
    uint8_t b[4];
    if (!read(reg::kId, b, 4))
        return std::nullopt;
    return Id{static_cast<uint16_t>(b[0] | b[1] << 8), static_cast<uint16_t>(b[2] | b[3] << 8)};
}

std::optional<uint32_t> ModuleController::regionSize(uint8_t region) {
    uint8_t b[4];
    if (!write(reg::kMemRegion, &region, 1) || !read(reg::kMemSize, b, 4))
        return std::nullopt;
    return le32(b);
}

bool ModuleController::setAddress(uint32_t address) {
    const uint8_t b[4] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                          static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 24)};
    return write(reg::kMemAddr, b, 4);
}

std::optional<std::vector<uint8_t>> ModuleController::readRegion(uint8_t region, const Progress& progress) {
    auto size = regionSize(region);
    if (!size)
        return std::nullopt;
    if (*size == 0) {
        fail("the module has no memory region " + std::to_string(region));
        return std::nullopt;
    }
    if (!setAddress(0))
        return std::nullopt;
    std::vector<uint8_t> data(*size);
    for (size_t done = 0; done < data.size();) {
        const size_t n = std::min(reg::kMemChunk, data.size() - done);
        if (!read(reg::kMemData, data.data() + done, n))
            return std::nullopt;
        done += n;
        if (progress)
            progress(done, data.size());
    }
    return data;
}

bool ModuleController::writeRegion(uint8_t region, const std::vector<uint8_t>& data,
                                   const Progress& progress) {
    auto size = regionSize(region);
    if (!size)
        return false;
    if (*size == 0)
        return fail("the module has no memory region " + std::to_string(region));
    if (data.size() > *size)
        return fail("an image of " + std::to_string(data.size()) + " bytes does not fit region " +
                    std::to_string(region) + " of " + std::to_string(*size) + " bytes");
    if (!write(reg::kMemErase, &reg::kEraseKey, 1) || !setAddress(0))
        return false;
    for (size_t done = 0; done < data.size();) {
        const size_t n = std::min(reg::kMemChunk, data.size() - done);
        if (!write(reg::kMemData, data.data() + done, n))
            return false;
        done += n;
        if (progress)
            progress(done, data.size());
    }
    if (!setAddress(0))
        return false;
    uint8_t back[reg::kMemChunk];
    for (size_t done = 0; done < data.size();) {
        const size_t n = std::min(reg::kMemChunk, data.size() - done);
        if (!read(reg::kMemData, back, n))
            return false;
        if (!std::equal(back, back + n, data.begin() + done))
            return fail("region " + std::to_string(region) + " reads back different near byte " +
                        std::to_string(done));
        done += n;
    }
    return true;
}

}  // namespace vornapp::i2c
