#include "vornapp/MavlinkParser.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kV1Header = 1 + MAVLINK_CORE_HEADER_MAVLINK1_LEN;
constexpr size_t kV2Header = 1 + MAVLINK_CORE_HEADER_LEN;

bool is_start(uint8_t b) {
    return b == MAVLINK_STX || b == MAVLINK_STX_MAVLINK1;
}

}  // namespace

MavlinkParser::MavlinkParser(uint8_t channel) : channel_(channel) {
    std::memset(&msg_, 0, sizeof msg_);
}

void MavlinkParser::parse(const uint8_t* data, size_t length) {
    while (length > 0) {
        size_t n = std::min(length, sizeof buffer_ - have_);
        std::memcpy(buffer_ + have_, data, n);
        have_ += n;
        data += n;
        length -= n;
        drain();
    }
}

size_t MavlinkParser::frameLength(const uint8_t* p, size_t available) {
    if (p[0] == MAVLINK_STX_MAVLINK1)
        return available < 2 ? 0 : kV1Header + p[1] + MAVLINK_NUM_CHECKSUM_BYTES;
    if (available < 3)
        return 0;
    size_t n = kV2Header + p[1] + MAVLINK_NUM_CHECKSUM_BYTES;
    return (p[2] & MAVLINK_IFLAG_SIGNED) ? n + MAVLINK_SIGNATURE_BLOCK_LEN : n;
}

void MavlinkParser::drain() {
    size_t pos = 0;
    while (pos < have_) {
        if (!is_start(buffer_[pos])) {
            ++pos;
            ++stats_.skippedBytes;
            continue;
        }
        const uint8_t* p = buffer_ + pos;
        size_t available = have_ - pos;
        if (p[0] == MAVLINK_STX && available >= 3 && (p[2] & ~MAVLINK_IFLAG_SIGNED) != 0) {
            ++pos;  // incompatibility flags we cannot handle: not a frame start
            ++stats_.skippedBytes;
            continue;
        }
        size_t n = frameLength(p, available);
        if (n == 0 || available < n)
            break;
        if (accept(p)) {
            pos += n;
        } else {
            ++pos;
            ++stats_.skippedBytes;
        }
    }
    std::memmove(buffer_, buffer_ + pos, have_ - pos);
    have_ -= pos;
}

bool MavlinkParser::accept(const uint8_t* p) {
    mavlink_message_t& m = msg_;
    m.magic = p[0];
    m.len = p[1];
    const uint8_t* payload;
    if (m.magic == MAVLINK_STX_MAVLINK1) {
        m.incompat_flags = 0;
        m.compat_flags = 0;
        m.seq = p[2];
        m.sysid = p[3];
        m.compid = p[4];
        m.msgid = p[5];
        payload = p + kV1Header;
    } else {
        m.incompat_flags = p[2];
        m.compat_flags = p[3];
        m.seq = p[4];
        m.sysid = p[5];
        m.compid = p[6];
        m.msgid = uint32_t(p[7]) | uint32_t(p[8]) << 8 | uint32_t(p[9]) << 16;
        payload = p + kV2Header;
    }
    std::memcpy(m.payload, payload, m.len);
    const uint8_t* ck = payload + m.len;
    m.checksum = uint16_t(ck[0] | ck[1] << 8);
    if (m.incompat_flags & MAVLINK_IFLAG_SIGNED)
        std::memcpy(m.signature, ck + MAVLINK_NUM_CHECKSUM_BYTES, MAVLINK_SIGNATURE_BLOCK_LEN);

    const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(m.msgid);
    if (entry != nullptr) {
        bool lengthOk = m.magic == MAVLINK_STX_MAVLINK1 ? (m.len >= entry->min_len && m.len <= entry->max_len)
                                                        : m.len <= entry->max_len;
        if (!lengthOk) {
            ++stats_.badLength;
            return false;
        }
        if (mavlink_message_checksum(&m, entry->crc_extra) != m.checksum) {
            ++stats_.badChecksum;
            return false;
        }
    } else {
        ++stats_.unknown;
    }
    ++stats_.messages;
    if (onReady_)
        onReady_(m);
    return true;
}
