// MavlinkParser: checked and unchecked frames, chunking, resynchronisation, rejection.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "vornapp/MavlinkParser.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes heartbeat_frame(uint8_t seq) {
    mavlink_heartbeat_t hb{};
    hb.type = 2;
    hb.autopilot = 3;
    hb.mavlink_version = 3;
    mavlink_message_t msg;
    mavlink_msg_heartbeat_encode(1, 1, seq, &msg, &hb);
    Bytes f(MAVLINK_MAX_PACKET_LEN);
    f.resize(mavlink_msg_to_send_buffer(f.data(), &msg));
    return f;
}

Bytes v1_heartbeat_frame() {
    mavlink_heartbeat_t hb{};
    hb.type = 1;
    hb.mavlink_version = 3;
    mavlink_message_t msg;
    std::memcpy(msg.payload, &hb, sizeof hb);
    mavlink_finalize_message_v1(&msg, 7, 1, 9, 0, 9, 50);
    Bytes f(MAVLINK_MAX_PACKET_LEN);
    f.resize(mavlink_msg_to_send_buffer(f.data(), &msg));
    return f;
}

// An id outside every known set, with an arbitrary checksum.
Bytes unknown_frame() {
    return {0xFD, 3, 0, 0, 5, 1, 1, 0x39, 0x30, 0x00, 'a', 'b', 'c', 0x12, 0x34};
}

struct Collector {
    MavlinkParser parser{3};
    std::vector<Bytes> frames;
    Collector() {
        parser.setOnReadyCallback([this](const mavlink_message_t& m) {
            Bytes f(MAVLINK_MAX_PACKET_LEN);
            f.resize(mavlink_msg_to_send_buffer(f.data(), &m));
            frames.push_back(f);
        });
    }
    void feed(const Bytes& b) { parser.parse(b.data(), b.size()); }
};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(MavlinkParser, PassesEveryGoodFrameOnByteForByte) {
    struct Case {
        const char* name;
        Bytes input;
        std::vector<Bytes> expected;
    };
    Bytes hb = heartbeat_frame(4), v1 = v1_heartbeat_frame(), unk = unknown_frame();
    Bytes corrupt = hb;
    corrupt[12] ^= 0x40;
    Bytes tooLong = hb;  // HEARTBEAT with a 10-byte payload claimed
    tooLong[1] = 10;
    tooLong.push_back(0);
    std::vector<Case> cases = {
        {"v2", hb, {hb}},
        {"v1", v1, {v1}},
        {"unknown id", unk, {unk}},
        {"noise around", cat({{0x00, 0x11, 0x42}, hb, {0x42}}), {hb}},
        {"back to back", cat({hb, v1, hb}), {hb, v1, hb}},
        {"corrupt then good", cat({corrupt, hb}), {hb}},
        {"length out of range", cat({tooLong, hb}), {hb}},
        // A frame start inside a corrupt frame's payload is found again.
        {"frame hidden in a bad frame", cat({{0xFD, 40, 0, 0, 1, 1, 1, 0, 0, 0}, hb, Bytes(40, 0)}), {hb}},
    };
    for (const auto& c : cases) {
        Collector col;
        col.feed(c.input);
        EXPECT_EQ(col.frames, c.expected) << c.name;
    }
}

TEST(MavlinkParser, FramesSplitIntoSingleBytesAndSignedFrames) {
    Bytes hb = heartbeat_frame(1);
    Bytes signedFrame = hb;
    signedFrame[2] = MAVLINK_IFLAG_SIGNED;
    // The checksum does not cover the flags' meaning, but it does cover the flags byte.
    mavlink_message_t m{};
    m.magic = MAVLINK_STX;
    m.len = hb[1];
    m.incompat_flags = MAVLINK_IFLAG_SIGNED;
    m.seq = hb[4];
    m.sysid = hb[5];
    m.compid = hb[6];
    m.msgid = 0;
    std::memcpy(m.payload, hb.data() + 10, m.len);
    m.checksum = mavlink_message_checksum(&m, 50);
    std::memset(m.signature, 0xA5, sizeof m.signature);
    signedFrame.resize(MAVLINK_MAX_PACKET_LEN);
    signedFrame.resize(mavlink_msg_to_send_buffer(signedFrame.data(), &m));

    Collector col;
    Bytes all = cat({hb, signedFrame, hb});
    for (uint8_t b : all)
        col.parser.parse(&b, 1);
    ASSERT_EQ(col.frames.size(), 3u);
    EXPECT_EQ(col.frames[1], signedFrame);
    EXPECT_EQ(col.parser.stats().messages, 3u);
}

TEST(MavlinkParser, LongNoiseNeverOverflowsAndCountsStats) {
    Collector col;
    Bytes noise(5000);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 37 + 11);
    col.feed(noise);
    col.feed(heartbeat_frame(2));
    ASSERT_FALSE(col.frames.empty());
    EXPECT_EQ(col.frames.back(), heartbeat_frame(2));
    EXPECT_GT(col.parser.stats().skippedBytes, 0u);
    EXPECT_EQ(col.parser.channel(), 3);
}

}  // namespace
