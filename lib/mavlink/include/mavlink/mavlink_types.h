// MAVLink frame and message record types shared by the generated message headers.
#pragma once

#include <stdint.h>

#define MAVPACKED(decl) decl __attribute__((packed))

#define MAVLINK_STX 0xFD           // MAVLink 2 start byte
#define MAVLINK_STX_MAVLINK1 0xFE  // MAVLink 1 start byte
#define MAVLINK_CORE_HEADER_LEN 9
#define MAVLINK_CORE_HEADER_MAVLINK1_LEN 5
#define MAVLINK_NUM_CHECKSUM_BYTES 2
#define MAVLINK_SIGNATURE_BLOCK_LEN 13
#define MAVLINK_MAX_PAYLOAD_LEN 255
#define MAVLINK_IFLAG_SIGNED 0x01
// 10 header bytes, 255 payload bytes, 2 checksum bytes, 13 signature bytes.
#define MAVLINK_MAX_PACKET_LEN 280

// One message as received or built: the header fields, the payload as it travels (msg.len
// bytes; MAVLink 2 payloads may be truncated) and the checksum and signature of its frame.
typedef struct {
    uint8_t magic;  // MAVLINK_STX or MAVLINK_STX_MAVLINK1
    uint8_t len;    // payload bytes on the wire
    uint8_t incompat_flags;
    uint8_t compat_flags;
    uint8_t seq;
    uint8_t sysid;
    uint8_t compid;
    uint32_t msgid;  // 24 bits in MAVLink 2, 8 in MAVLink 1
    uint16_t checksum;
    uint8_t payload[MAVLINK_MAX_PAYLOAD_LEN];
    uint8_t signature[MAVLINK_SIGNATURE_BLOCK_LEN];
} mavlink_message_t;

// Wire facts of one message id.
typedef struct {
    uint32_t msgid;
    uint8_t crc_extra;
    uint8_t min_len;  // payload without extension fields (the MAVLink 1 length)
    uint8_t max_len;  // payload with every extension field
} mavlink_msg_entry_t;
