// Framing, truncation and checksums of the generated MAVLink code.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mavlink/all.h"

namespace {

// The buffer starts at the largest frame size and shrinks to the length the serialiser returns, so
// size() is the exact number of bytes sent.
std::vector<uint8_t> frame_of(const mavlink_message_t& msg) {
    std::vector<uint8_t> buf(MAVLINK_MAX_PACKET_LEN);
    buf.resize(mavlink_msg_to_send_buffer(buf.data(), &msg));
    return buf;
}

// Checksum of a frame as a receiver recomputes it from the bytes alone.
bool frame_checks(const std::vector<uint8_t>& f, uint8_t crc_extra) {
    // Byte 0 tells the two formats apart: the header, magic byte included, takes 10 bytes in
    // MAVLink 2 and 6 in MAVLink 1. Byte 1 is the payload length in both.
    size_t header = f[0] == MAVLINK_STX ? 10 : 6;
    size_t end = header + f[1];
    // The magic byte is left out of the checksum. With a 9-byte payload in MAVLink 2, end is 19:
    // 18 bytes are summed, and the checksum sits at 19 and 20.
    uint16_t crc = crc_calculate(f.data() + 1, end - 1);
    // The per-message extra byte is summed last but not sent, so both ends need the same message
    // definition.
    crc_accumulate(crc_extra, &crc);
    // Low byte first. A longer frame passes too, since a signature may follow the checksum.
    return f.size() >= end + 2 && f[end] == (crc & 0xFF) && f[end + 1] == (crc >> 8);
}

// The usual X-25 check value for these digits is 0x906E; 0x6F91 is its bitwise complement, because
// MAVLink leaves out the final inversion.
TEST(MavlinkCrc, X25CheckValue) {
    const char* check = "123456789";
    EXPECT_EQ(crc_calculate(reinterpret_cast<const uint8_t*>(check), 9), 0x6F91);
}

TEST(MavlinkTable, KnowsStandardAndDialectIds) {
    // min and max differ where a message has extension fields: 253 has 51 base bytes and 3 of
    // extensions, hence 54.
    struct Case {
        uint32_t id;
        int crc, min, max;
    } cases[] = {{0, 50, 9, 9},
                 {22, 220, 25, 25},
                 {70, 124, 18, 38},
                 {253, 83, 51, 54},
                 {52020, 18, 16, 16},
                 {8004, 136, 9, 9},
                 {8005, 28, 8, 8},
                 {11000, 134, 51, 52},
                 {52021, MAVLINK_MSG_ID_BRANTEL_VORN_AUTH_RESPONSE_CRC, 1, 1}};
    for (const auto& c : cases) {
        const mavlink_msg_entry_t* e = mavlink_get_msg_entry(c.id);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_EQ(e->crc_extra, c.crc) << c.id;
        EXPECT_EQ(e->min_len, c.min) << c.id;
        EXPECT_EQ(e->max_len, c.max) << c.id;
    }
    // Ids without an entry give null: one lying between known ids, and the largest 24-bit id.
    EXPECT_EQ(mavlink_get_msg_entry(3), nullptr);
    EXPECT_EQ(mavlink_get_msg_entry(0xFFFFFF), nullptr);
}

TEST(MavlinkFraming, HeartbeatFrameIsByteExact) {
    // HEARTBEAT type 18, mavlink_version 3 from 1/191, sequence 7.
    mavlink_heartbeat_t hb{};
    hb.type = 18;
    hb.mavlink_version = 3;
    mavlink_message_t msg;
    uint16_t n = mavlink_msg_heartbeat_encode(1, 191, 7, &msg, &hb);
    auto f = frame_of(msg);
    ASSERT_EQ(n, f.size());
    // custom_mode(4) type autopilot base_mode system_status mavlink_version: trailing 3 kept.
    std::vector<uint8_t> head = {0xFD, 9, 0, 0, 7, 1, 191, 0, 0, 0, 0, 0, 0, 0, 18, 0, 0, 0, 3};
    // Ten header bytes and nine payload bytes; the two checksum bytes after them are checked
    // separately below.
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 19), head);
    EXPECT_TRUE(frame_checks(f, 50));
}

TEST(MavlinkFraming, PayloadIsTruncatedToLastNonZeroByteButNeverEmpty) {
    mavlink_message_t msg;
    mavlink_brantel_vorn_auth_t auth{};
    auth.imei = 356938035643809ULL;
    // In little-endian order the version is 00 09 01 00 from byte 8, so the last non-zero byte is
    // number 10 and 11 bytes remain. The zeros before it are kept.
    auth.version = 67840;  // 0x010900: bytes 8..10 non-zero
    mavlink_msg_brantel_vorn_auth_encode(1, 191, 0, &msg, &auth);
    EXPECT_EQ(msg.len, 11);
    EXPECT_TRUE(frame_checks(frame_of(msg), 18));

    mavlink_brantel_vorn_bind_t bind{};
    mavlink_msg_brantel_vorn_bind_encode(1, 191, 0, &msg, &bind);
    EXPECT_EQ(msg.len, 1);
    // One payload byte stays although all are zero: 10 + 1 + 2 = 13.
    EXPECT_EQ(frame_of(msg).size(), 13u);
}

TEST(MavlinkFraming, DecodeZeroFillsTruncatedBytes) {
    mavlink_message_t msg;
    // The filler makes stale bytes visible: a decoder that read past len would return 0xAA values
    // instead of zeros.
    std::memset(&msg, 0xAA, sizeof msg);
    msg.len = 4;
    const uint8_t payload[4] = {1, 2, 3, 4};
    std::memcpy(msg.payload, payload, 4);
    mavlink_brantel_heartbeat_t hb;
    mavlink_msg_brantel_heartbeat_decode(&msg, &hb);
    EXPECT_EQ(hb.time, 0x04030201u);
    EXPECT_EQ(hb.type, 0);
}

TEST(MavlinkFraming, ReceivedUntrimmedFrameGoesOutUnchanged) {
    // A sender that does not truncate: full 9-byte payload ending in zeros.
    mavlink_message_t msg{};
    msg.magic = MAVLINK_STX;
    msg.len = 9;
    msg.seq = 42;
    msg.sysid = 1;
    msg.compid = 1;
    msg.msgid = 0;
    msg.payload[4] = 2;  // type
    // Computed after the fields it covers are set. The message is filled by hand because encoding
    // would trim the payload to 5 bytes.
    msg.checksum = mavlink_message_checksum(&msg, 50);
    auto f = frame_of(msg);
    EXPECT_EQ(f.size(), 21u);
    EXPECT_TRUE(frame_checks(f, 50));
}

TEST(MavlinkFraming, MavlinkOneAndSignedFrames) {
    mavlink_heartbeat_t hb{};
    hb.type = 2;
    hb.mavlink_version = 3;
    mavlink_message_t msg;
    std::memcpy(msg.payload, &hb, sizeof hb);
    uint16_t n = mavlink_finalize_message_v1(&msg, 1, 1, 3, 0, 9, 50);
    auto f = frame_of(msg);
    // 6 header, 9 payload and 2 checksum bytes.
    EXPECT_EQ(n, 17);
    EXPECT_EQ(f.size(), 17u);
    EXPECT_EQ(f[0], 0xFE);
    EXPECT_EQ(f[5], 0);
    EXPECT_TRUE(frame_checks(f, 50));

    mavlink_msg_heartbeat_encode(1, 1, 0, &msg, &hb);
    msg.incompat_flags = MAVLINK_IFLAG_SIGNED;
    // The signature is filler; what counts is that its 13 bytes follow the checksum.
    std::memset(msg.signature, 0x5A, sizeof msg.signature);
    f = frame_of(msg);
    EXPECT_EQ(f.size(), 10u + msg.len + 2 + 13);
    EXPECT_EQ(f.back(), 0x5A);
}

TEST(MavlinkFraming, StatusTextOfFiftyCharactersFillsTheField) {
    mavlink_statustext_t st{};
    st.severity = 6;
    std::memset(st.text, 'x', sizeof st.text);
    mavlink_message_t msg;
    mavlink_msg_statustext_encode(1, 191, 0, &msg, &st);
    // One severity byte and 50 characters, with no terminator; the zero extension bytes are
    // trimmed.
    EXPECT_EQ(msg.len, 51);
    EXPECT_TRUE(frame_checks(frame_of(msg), 83));
}

}  // namespace
