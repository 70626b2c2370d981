#include "fclink/CrsfFrames.h"

#include <algorithm>
#include <iterator>

uint8_t crsf_crc8(const uint8_t* data, size_t length) {
    uint8_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? uint8_t((crc << 1) ^ 0xD5) : uint8_t(crc << 1);
    }
    return crc;
}

void crsf_finalize(uint8_t* frame) {
    size_t size = frame[1];  // type + payload + crc
    frame[1 + size] = crsf_crc8(frame + 2, size - 1);
}

void crsf_pack_channels(const uint16_t (&values)[CRSF_NUM_CHANNELS], uint8_t (&packed)[22]) {
    std::fill(packed, packed + sizeof packed, 0);
    unsigned bit = 0;
    for (uint16_t v : values) {
        v &= 0x7FF;
        for (int i = 0; i < 11; ++i, ++bit) {
            if (v & (1u << i))
                packed[bit / 8] |= uint8_t(1u << (bit % 8));
        }
    }
}

void crsf_unpack_channels(const uint8_t* packed, uint16_t (&values)[CRSF_NUM_CHANNELS]) {
    unsigned bit = 0;
    for (uint16_t& v : values) {
        v = 0;
        for (int i = 0; i < 11; ++i, ++bit) {
            if (packed[bit / 8] & (1u << (bit % 8)))
                v |= uint16_t(1u << i);
        }
    }
}

uint16_t crsf_us_to_ticks(uint16_t us) {
    long ticks = CRSF_CHANNEL_VALUE_MID + ((long(us) - 1500) * 8 + (us >= 1500 ? 2 : -2)) / 5;
    return uint16_t(std::clamp<long>(ticks, CRSF_CHANNEL_VALUE_MIN, CRSF_CHANNEL_VALUE_MAX));
}

uint16_t crsf_ticks_to_us(uint16_t ticks) {
    long diff = (long(ticks) - CRSF_CHANNEL_VALUE_MID) * 5;
    return uint16_t(1500 + (diff + (diff >= 0 ? 4 : -4)) / 8);
}
