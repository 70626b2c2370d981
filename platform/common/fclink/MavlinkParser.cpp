#include "fclink/MavlinkParser.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kV1Header = 1 + MAVLINK_CORE_HEADER_MAVLINK1_LEN;
constexpr size_t kV2Header = 1 + MAVLINK_CORE_HEADER_LEN;

}  // namespace

MavlinkParser::MavlinkParser(uint8_t channel) : channel_(channel) {
    std::memset(&msg_, 0, sizeof msg_);
}

void MavlinkParser::parse(const uint8_t* data, size_t length) {
    buffer_.feed(data, length, [this](const uint8_t* bytes, size_t have) { return scan(bytes, have); });
}

MavlinkParser::At MavlinkParser::examine(const uint8_t* p, size_t available, size_t& length) {
    const bool v1 = p[0] == MAVLINK_STX_MAVLINK1;
    if (!v1 && p[0] != MAVLINK_STX)
        return At::NotStart;
    if (!v1 && available >= 3 && (p[2] & ~MAVLINK_IFLAG_SIGNED) != 0)
        return At::NotStart;  // incompatibility flags we cannot handle
    const size_t header = v1 ? kV1Header : kV2Header;
    if (available < header)
        return At::Partial;
    const uint8_t len = p[1];
    length = header + len + MAVLINK_NUM_CHECKSUM_BYTES;
    if (!v1 && (p[2] & MAVLINK_IFLAG_SIGNED))
        length += MAVLINK_SIGNATURE_BLOCK_LEN;
    const uint32_t msgid = v1 ? p[5] : uint32_t(p[7]) | uint32_t(p[8]) << 8 | uint32_t(p[9]) << 16;
    const mavlink_msg_entry_t* entry = mavlink_get_msg_entry(msgid);
    if (entry == nullptr)
        return At::Unknown;
    // A MAVLink 2 payload may be truncated down to one byte.
    if (len > entry->max_len || (v1 && len < entry->min_len))
        return At::BadLength;
    if (available < length)
        return At::Partial;
    uint16_t crc = X25_INIT_CRC;
    crc_accumulate_buffer(&crc, p + 1, header - 1 + len);
    crc_accumulate(entry->crc_extra, &crc);
    const uint8_t* ck = p + header + len;
    return crc == uint16_t(ck[0] | ck[1] << 8) ? At::Valid : At::BadChecksum;
}

MavlinkParser::At MavlinkParser::checkUnknown(const uint8_t* p, size_t length, size_t available) {
    // A good frame found in the bytes there so far decides before the frame is complete.
    for (size_t k = 1; k < std::min(length, available); ++k) {
        size_t inner = 0;
        At at = examine(p + k, available - k, inner);
        if (at == At::Valid)
            return At::Hiding;
        if (at == At::Partial)
            return At::Partial;
    }
    return available < length ? At::Partial : At::Unknown;
}

size_t MavlinkParser::scan(const uint8_t* bytes, size_t have) {
    size_t pos = 0;
    while (pos < have) {
        const uint8_t* p = bytes + pos;
        const size_t available = have - pos;
        size_t length = 0;
        At at = examine(p, available, length);
        if (at == At::Unknown)
            at = checkUnknown(p, length, available);
        if (at == At::Partial)
            break;
        if (at == At::Valid || at == At::Unknown) {
            deliver(p, at == At::Unknown);
            pos += length;
            continue;
        }
        if (at == At::BadLength)
            ++stats_.badLength;
        else if (at == At::BadChecksum)
            ++stats_.badChecksum;
        ++pos;  // no frame here: resume at the next byte
        ++stats_.skippedBytes;
    }
    return pos;
}

void MavlinkParser::deliver(const uint8_t* p, bool unknown) {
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
    if (unknown)
        ++stats_.unknown;
    ++stats_.messages;
    if (onReady_)
        onReady_(m);
}
