// The external module on its i2c bus (7-bit addresses).
//
// Screen: an SSD1306 128x64 panel at 0x3C. Each write starts with a control byte: 0x00 for a
// command stream, 0x40 for display RAM. The RAM is written in horizontal addressing mode, page by
// page (a page is 8 rows; bit 0 of a byte is the top row).
//
// Module controller at 0x42 (SIM switch, RGB LED, memory), a register map of our own. A write is
// [register, bytes...]; a read is [register], a repeated start, then the bytes. A value the
// controller cannot take is refused with a NACK and changes nothing.
//
//   0x01 CARDS      r  1  bit 0: a card in slot 1, bit 1: a card in slot 2
//   0x02 SELECT     rw 1  slot routed (and powered) to the modem: 0 none, 1 or 2
//   0x03 LED        rw 3  red, green, blue, 0 to 15 each
//   0x10 VERSION    w  8  the unit's firmware-version record (vornapp::FirmwareVersion)
//   0x20 MEM_REGION w  1  selects a memory region; the address returns to 0
//   0x21 MEM_SIZE   r  4  size of the selected region in bytes (little-endian), 0: no such region
//   0x22 MEM_ADDR   rw 4  byte address inside the region (little-endian)
//   0x23 MEM_DATA   rw 1..32  bytes at the address, which then advances; past the end refused
//   0x24 MEM_ERASE  w  1  0xE5 erases the selected region to 0xFF
//   0xF0 ID         r  4  vendor id, product id (little-endian, 16 bits each)
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornapp::i2c {

constexpr uint8_t kScreenAddress = 0x3C;
constexpr uint8_t kModuleAddress = 0x42;

// The ids the module's controller reports.
constexpr uint16_t kModuleVendorId = 0x7a0e;
constexpr uint16_t kModuleProductId = 0xe001;

namespace ssd1306 {
constexpr uint8_t kCommandStream = 0x00;
constexpr uint8_t kDataStream = 0x40;
constexpr int kWidth = 128;
constexpr int kHeight = 64;
constexpr int kPages = kHeight / 8;
}  // namespace ssd1306

namespace reg {
constexpr uint8_t kCards = 0x01;
constexpr uint8_t kSelect = 0x02;
constexpr uint8_t kLed = 0x03;
constexpr uint8_t kVersion = 0x10;
constexpr uint8_t kMemRegion = 0x20;
constexpr uint8_t kMemSize = 0x21;
constexpr uint8_t kMemAddr = 0x22;
constexpr uint8_t kMemData = 0x23;
constexpr uint8_t kMemErase = 0x24;
constexpr uint8_t kId = 0xF0;

constexpr size_t kVersionSize = 8;
constexpr size_t kMemChunk = 32;  // most bytes one MEM_DATA transfer carries
constexpr uint8_t kEraseKey = 0xE5;
constexpr uint8_t kLedMax = 15;
}  // namespace reg

}  // namespace vornapp::i2c
