#include "i2c/I2cSimController.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <vector>

#include "core/FileUtil.h"
#include "i2c/Registers.h"
#include "modem/SimModem.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

namespace vornapp::i2c {

namespace {

constexpr off_t kMaxRegion = 1 << 20;

bool refuse(std::string& error, const std::string& why) {
    error = "controller refuses: " + why;
    return false;
}

void put_le(uint8_t* out, uint32_t v, size_t n) {
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The open region file and its size; fd -1 when the region does not exist.
struct RegionFile {
    int fd = -1;
    size_t size = 0;  // at most kMaxRegion
    explicit RegionFile(const std::string& path) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_size > kMaxRegion)) {
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0)
            size = static_cast<size_t>(st.st_size);
    }
    ~RegionFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

void SimController::routeToModem(uint8_t slot) {
    const BoardConfig& board = *Globals::m_board_config;
    if (board.modemType == BoardConfig::kNoModem || board.modemBackend != "sim")
        return;
    try {
        if (SimModem::read(board.modemDevice).selectedSlot != slot)
            SimModem::update(board.modemDevice, [slot](SimModemState& s) { s.selectedSlot = slot; });
        m_routeError.clear();
    } catch (const std::exception& e) {
        if (m_routeError != e.what())
            Logger::log(3, "simulated module: SIM %d not routed to the modem: %s", slot, e.what());
        m_routeError = e.what();
    }
}

uint8_t SimController::cards() {
    const std::string text = read_file(m_files.cards).value_or("");
    std::istringstream in(text);
    uint8_t bits = 0;
    bool bad = false;
    for (std::string slot; in >> slot;) {
        if (slot == "1" || slot == "2")
            bits |= static_cast<uint8_t>(1u << (slot[0] - '1'));
        else
            bad = true;
    }
    if (bad && text != m_badCards)
        Logger::log(3, "simulated module: %s names slots other than 1 and 2; those are ignored",
                    m_files.cards.c_str());
    m_badCards = bad ? text : std::string();
    return bits;
}

bool SimController::memData(uint8_t* data, size_t length, bool writing, std::string& error) {
    RegionFile region(m_files.region(m_region));
    if (length < 1 || length > reg::kMemChunk || region.fd < 0 || m_address + length > region.size)
        return refuse(error, "MEM_DATA of 1 to 32 bytes inside the region");
    const ssize_t n =
        writing ? ::pwrite(region.fd, data, length, m_address) : ::pread(region.fd, data, length, m_address);
    if (n != static_cast<ssize_t>(length))
        return refuse(error, writing ? "region file not written" : "region file not read");
    m_address += static_cast<uint32_t>(length);
    return true;
}

void SimController::keep(const std::string& path, const std::string& text) {
    if (read_file(path) != text)
        replace_file(path, text);
}

bool SimController::write(uint8_t reg, const uint8_t* data, size_t length, std::string& error) {
    switch (reg) {
        case reg::kSelect:
            if (length != 1 || data[0] > 2)
                return refuse(error, "SELECT takes one byte, 0 to 2");
            keep(m_files.selected, std::to_string(data[0]) + "\n");
            routeToModem(data[0]);
            return true;
        case reg::kLed:
            if (length != 3 || *std::max_element(data, data + 3) > reg::kLedMax)
                return refuse(error, "LED takes three bytes, 0 to 15");
            keep(m_files.led, std::to_string(data[0]) + " " + std::to_string(data[1]) + " " +
                                  std::to_string(data[2]) + "\n");
            return true;
        case reg::kVersion: {
            if (length != reg::kVersionSize)
                return refuse(error, "VERSION takes 8 bytes");
            char hex[2 * reg::kVersionSize + 2];
            for (size_t i = 0; i < length; ++i)
                std::snprintf(hex + 2 * i, 3, "%02x", data[i]);
            keep(m_files.version, std::string(hex) + "\n");
            return true;
        }
        case reg::kMemRegion:
            if (length != 1)
                return refuse(error, "MEM_REGION takes one byte");
            m_region = data[0];
            m_address = 0;
            return true;
        case reg::kMemAddr: {
            RegionFile region(m_files.region(m_region));
            if (length != 4)
                return refuse(error, "MEM_ADDR takes 4 bytes");
            const uint32_t address =
                data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
            if (region.fd < 0 || address > region.size)
                return refuse(error, "address past the region");
            m_address = address;
            return true;
        }
        case reg::kMemErase: {
            RegionFile region(m_files.region(m_region));
            if (length != 1 || data[0] != reg::kEraseKey || region.fd < 0)
                return refuse(error, "MEM_ERASE takes the key 0xE5 and a region");
            const std::vector<uint8_t> erased(region.size, 0xFF);
            if (::pwrite(region.fd, erased.data(), erased.size(), 0) != static_cast<ssize_t>(region.size))
                return refuse(error, "region file not written");
            return true;
        }
        case reg::kMemData:
            return memData(const_cast<uint8_t*>(data), length, true, error);
        default:
            return refuse(error, "no writable register " + std::to_string(reg));
    }
}

bool SimController::read(uint8_t reg, uint8_t* data, size_t length, std::string& error) {
    auto fixed = [&](size_t size, const char* name) {
        return length == size ||
               refuse(error, std::string(name) + " reads " + std::to_string(size) + " bytes");
    };
    switch (reg) {
        case reg::kCards:
            if (!fixed(1, "CARDS"))
                return false;
            data[0] = cards();
            return true;
        case reg::kSelect: {
            if (!fixed(1, "SELECT"))
                return false;
            const std::string text = read_file(m_files.selected).value_or("0");
            data[0] =
                static_cast<uint8_t>(text.empty() || text[0] < '0' || text[0] > '2' ? 0 : text[0] - '0');
            return true;
        }
        case reg::kMemSize: {
            if (!fixed(4, "MEM_SIZE"))
                return false;
            RegionFile region(m_files.region(m_region));
            put_le(data, static_cast<uint32_t>(region.fd < 0 ? 0 : region.size), 4);
            return true;
        }
        case reg::kMemAddr:
            if (!fixed(4, "MEM_ADDR"))
                return false;
            put_le(data, m_address, 4);
            return true;
        case reg::kMemData:
            return memData(data, length, false, error);
        case reg::kId:
            if (!fixed(4, "ID"))
                return false;
            put_le(data, kModuleVendorId, 2);
            put_le(data + 2, kModuleProductId, 2);
            return true;
        default:
            return refuse(error, "no readable register " + std::to_string(reg));
    }
}

}  // namespace vornapp::i2c
