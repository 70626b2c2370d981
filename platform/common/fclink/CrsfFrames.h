// CRSF serial protocol: frame layouts, addresses, frame types, CRC-8 and channel packing.
// A frame is [address][size][type][payload][crc]; size counts type, payload and crc, and the
// CRC-8 (polynomial 0xD5) covers type and payload. Multi-byte payload fields are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t CRSF_SYNC_BYTE = 0xC8;
constexpr uint8_t CRSF_ADDRESS_BROADCAST = 0x00;
constexpr uint8_t CRSF_ADDRESS_FLIGHT_CONTROLLER = 0xC8;
constexpr uint8_t CRSF_ADDRESS_RADIO_TRANSMITTER = 0xEA;
constexpr uint8_t CRSF_ADDRESS_CRSF_RECEIVER = 0xEC;
constexpr uint8_t CRSF_ADDRESS_CRSF_TRANSMITTER = 0xEE;

constexpr uint8_t CRSF_FRAMETYPE_GPS = 0x02;
constexpr uint8_t CRSF_FRAMETYPE_BATTERY_SENSOR = 0x08;
constexpr uint8_t CRSF_FRAMETYPE_HEARTBEAT = 0x0B;
constexpr uint8_t CRSF_FRAMETYPE_LINK_STATISTICS = 0x14;
constexpr uint8_t CRSF_FRAMETYPE_RC_CHANNELS_PACKED = 0x16;
constexpr uint8_t CRSF_FRAMETYPE_ATTITUDE = 0x1E;

constexpr size_t CRSF_MAX_FRAME_SIZE = 64;  // whole frame, address to crc
constexpr size_t CRSF_NUM_CHANNELS = 16;
constexpr uint16_t CRSF_CHANNEL_VALUE_MIN = 172;   // 988 us
constexpr uint16_t CRSF_CHANNEL_VALUE_MID = 992;   // 1500 us
constexpr uint16_t CRSF_CHANNEL_VALUE_MAX = 1811;  // 2012 us

#pragma pack(push, 1)
struct crsf_header_s {
    uint8_t device_addr;
    uint8_t frame_size;  // type + payload + crc
    uint8_t type;
};

// 26 bytes: 16 channels of 11 bits, least significant bit first.
struct crsf_channels_t_frame_s {
    crsf_header_s header;
    uint8_t channels[22];
    uint8_t crc;
};

// 6 bytes: the origin address as a big-endian 16-bit value.
struct crsf_heartbeat_t_frame_s {
    crsf_header_s header;
    uint8_t origin[2];
    uint8_t crc;
};
#pragma pack(pop)

static_assert(sizeof(crsf_channels_t_frame_s) == 26, "CRSF channels frame");
static_assert(sizeof(crsf_heartbeat_t_frame_s) == 6, "CRSF heartbeat frame");

uint8_t crsf_crc8(const uint8_t* data, size_t length);

// The payload bytes that follow a frame's header (frame_size - 2 of them).
inline const uint8_t* crsf_payload(const crsf_header_s* frame) {
    return reinterpret_cast<const uint8_t*>(frame) + sizeof(crsf_header_s);
}

// Computes the crc of a complete frame in place from its header's size.
void crsf_finalize(uint8_t* frame);

void crsf_pack_channels(const uint16_t (&values)[CRSF_NUM_CHANNELS], uint8_t (&packed)[22]);
void crsf_unpack_channels(const uint8_t* packed, uint16_t (&values)[CRSF_NUM_CHANNELS]);

// Channel value conversions between CRSF ticks and microseconds (PWM).
uint16_t crsf_us_to_ticks(uint16_t us);  // clamped to CRSF_CHANNEL_VALUE_MIN..MAX
uint16_t crsf_ticks_to_us(uint16_t ticks);
