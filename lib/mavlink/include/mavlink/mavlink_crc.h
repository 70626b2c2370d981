// X.25 (CRC-16/MCRF4XX) checksum of MAVLink frames.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Start value of a running checksum that is updated byte by byte, so data in several pieces can be
// covered by passing the same crc through successive accumulate calls.
#define X25_INIT_CRC 0xFFFF

static inline void crc_accumulate(uint8_t data, uint16_t* crc) {
    uint8_t tmp = (uint8_t)(data ^ (uint8_t)(*crc & 0xFF));
    // The cast drops bits above the eighth: 0xFF becomes 0xFF ^ 0xF0 = 0x0F.
    tmp ^= (uint8_t)(tmp << 4);
    *crc = (uint16_t)((*crc >> 8) ^ ((uint16_t)tmp << 8) ^ ((uint16_t)tmp << 3) ^ (tmp >> 4));
}

static inline void crc_accumulate_buffer(uint16_t* crc, const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; ++i)
        crc_accumulate(data[i], crc);
}

static inline uint16_t crc_calculate(const uint8_t* data, size_t length) {
    uint16_t crc = X25_INIT_CRC;
    crc_accumulate_buffer(&crc, data, length);
    return crc;
}
