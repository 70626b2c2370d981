// MAVLink framing: building messages, writing frames, checking received frames.
#pragma once

#include <string.h>

#include "mavlink/mavlink_crc.h"
#include "mavlink/mavlink_msg_table.h"
#include "mavlink/mavlink_types.h"

// Wire facts of a message id, or NULL for an id outside the known sets.
static inline const mavlink_msg_entry_t* mavlink_get_msg_entry(uint32_t msgid) {
    unsigned lo = 0, hi = mavlink_message_entry_count;
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        if (mavlink_message_entries[mid].msgid == msgid)
            return &mavlink_message_entries[mid];
        if (mavlink_message_entries[mid].msgid < msgid)
            lo = mid + 1;
        else
            hi = mid;
    }
    return NULL;
}

// Writes the header bytes after the start byte (the part the checksum covers); returns their count.
static inline uint8_t mavlink_core_header(const mavlink_message_t* msg, uint8_t* out) {
    if (msg->magic == MAVLINK_STX_MAVLINK1) {
        out[0] = msg->len;
        out[1] = msg->seq;
        out[2] = msg->sysid;
        out[3] = msg->compid;
        out[4] = (uint8_t)msg->msgid;
        return MAVLINK_CORE_HEADER_MAVLINK1_LEN;
    }
    out[0] = msg->len;
    out[1] = msg->incompat_flags;
    out[2] = msg->compat_flags;
    out[3] = msg->seq;
    out[4] = msg->sysid;
    out[5] = msg->compid;
    out[6] = (uint8_t)(msg->msgid & 0xFF);
    out[7] = (uint8_t)((msg->msgid >> 8) & 0xFF);
    out[8] = (uint8_t)((msg->msgid >> 16) & 0xFF);
    return MAVLINK_CORE_HEADER_LEN;
}

// The checksum of a message's header, payload and CRC extra.
static inline uint16_t mavlink_message_checksum(const mavlink_message_t* msg, uint8_t crc_extra) {
    uint8_t header[MAVLINK_CORE_HEADER_LEN];
    uint8_t n = mavlink_core_header(msg, header);
    uint16_t crc = X25_INIT_CRC;
    crc_accumulate_buffer(&crc, header, n);
    crc_accumulate_buffer(&crc, msg->payload, msg->len);
    crc_accumulate(crc_extra, &crc);
    return crc;
}

static inline uint16_t mavlink_frame_length(const mavlink_message_t* msg) {
    if (msg->magic == MAVLINK_STX_MAVLINK1)
        return (uint16_t)(1 + MAVLINK_CORE_HEADER_MAVLINK1_LEN + msg->len + MAVLINK_NUM_CHECKSUM_BYTES);
    uint16_t n = (uint16_t)(1 + MAVLINK_CORE_HEADER_LEN + msg->len + MAVLINK_NUM_CHECKSUM_BYTES);
    if (msg->incompat_flags & MAVLINK_IFLAG_SIGNED)
        n += MAVLINK_SIGNATURE_BLOCK_LEN;
    return n;
}

// Sets the header of an unsigned frame and its checksum; returns the frame length.
static inline uint16_t mavlink_seal_message(mavlink_message_t* msg, uint8_t magic, uint8_t length,
                                            uint8_t system_id, uint8_t component_id, uint8_t seq,
                                            uint32_t msgid, uint8_t crc_extra) {
    msg->magic = magic;
    msg->len = length;
    msg->incompat_flags = 0;
    msg->compat_flags = 0;
    msg->seq = seq;
    msg->sysid = system_id;
    msg->compid = component_id;
    msg->msgid = msgid;
    msg->checksum = mavlink_message_checksum(msg, crc_extra);
    return mavlink_frame_length(msg);
}

// Completes a message whose payload (length bytes) is in place as an unsigned MAVLink 2 frame:
// trailing zero bytes are dropped (one byte is always kept), then the checksum is computed over
// what remains. Returns the frame length.
static inline uint16_t mavlink_finalize_message(mavlink_message_t* msg, uint8_t system_id,
                                                uint8_t component_id, uint8_t seq, uint32_t msgid,
                                                uint8_t length, uint8_t crc_extra) {
    while (length > 1 && msg->payload[length - 1] == 0)
        --length;
    return mavlink_seal_message(msg, MAVLINK_STX, length, system_id, component_id, seq, msgid, crc_extra);
}

// The same as a MAVLink 1 frame: the payload without extension fields (min_length bytes).
static inline uint16_t mavlink_finalize_message_v1(mavlink_message_t* msg, uint8_t system_id,
                                                   uint8_t component_id, uint8_t seq, uint8_t msgid,
                                                   uint8_t min_length, uint8_t crc_extra) {
    return mavlink_seal_message(msg, MAVLINK_STX_MAVLINK1, min_length, system_id, component_id, seq, msgid,
                                crc_extra);
}

// Writes the message as one frame, exactly as it is held: the header, msg->len payload bytes,
// the stored checksum and, for a signed frame, the signature. A received frame therefore goes
// out byte for byte as it came, and its checksum still matches. Returns the frame length
// (at most MAVLINK_MAX_PACKET_LEN).
static inline uint16_t mavlink_msg_to_send_buffer(uint8_t* buf, const mavlink_message_t* msg) {
    buf[0] = msg->magic;
    uint8_t n = mavlink_core_header(msg, buf + 1);
    uint16_t at = (uint16_t)(1 + n);
    memcpy(buf + at, msg->payload, msg->len);
    at = (uint16_t)(at + msg->len);
    buf[at++] = (uint8_t)(msg->checksum & 0xFF);
    buf[at++] = (uint8_t)(msg->checksum >> 8);
    if (msg->magic == MAVLINK_STX && (msg->incompat_flags & MAVLINK_IFLAG_SIGNED)) {
        memcpy(buf + at, msg->signature, MAVLINK_SIGNATURE_BLOCK_LEN);
        at = (uint16_t)(at + MAVLINK_SIGNATURE_BLOCK_LEN);
    }
    return at;
}

// Copies at most size payload bytes into a zeroed record of that size.
static inline void mavlink_decode_payload(const mavlink_message_t* msg, void* out, uint8_t size) {
    memset(out, 0, size);
    memcpy(out, msg->payload, msg->len < size ? msg->len : size);
}
