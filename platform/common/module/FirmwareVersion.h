// The unit's firmware-version record as the external module takes it: 8 bytes. Bytes 0 to 3 name
// the record (format 1, tag 20 21 22) and pass to the module unchanged; bytes 4 to 7 hold the
// firmware version as a little-endian 32-bit number with major, minor and patch in its three low
// bytes (1.9.0 is 0x00010900, bytes 00 09 01 00).
#pragma once

#include <array>
#include <cstdint>

namespace vornapp {

struct FirmwareVersion {
    std::array<uint8_t, 8> bytes{};

    uint32_t version() const {
        return bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    }
    // The record of this firmware, 1.9.0: 01 20 21 22 00 09 01 00.
    static constexpr FirmwareVersion current() { return {{0x01, 0x20, 0x21, 0x22, 0x00, 0x09, 0x01, 0x00}}; }
};

}  // namespace vornapp
