// MavlinkParser: checked and unchecked frames, chunking, resynchronisation, rejection.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fclink/MavlinkParser.h"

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

// AUTOPILOT_VERSION (148, CRC extra 178, 60 to 78 payload bytes), sealed with its checksum or
// with a wrong one.
Bytes autopilot_version_frame(bool good) {
    mavlink_message_t msg{};
    for (uint8_t i = 0; i < 60; ++i)
        msg.payload[i] = uint8_t(i + 1);
    mavlink_seal_message(&msg, MAVLINK_STX, 60, 1, 1, 0, 148, good ? 178 : 179);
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
        // A known id outside the unit's own messages is checked too.
        {"corrupt AUTOPILOT_VERSION", autopilot_version_frame(false), {}},
        {"good AUTOPILOT_VERSION", autopilot_version_frame(true), {autopilot_version_frame(true)}},
    };
    for (const auto& c : cases) {
        Collector col;
        col.feed(c.input);
        EXPECT_EQ(col.frames, c.expected) << c.name;
    }
}

// A frame cut short inside its header, followed by a good one, reads as a frame of some other
// id whose length comes from the cut header: it must not swallow the good frame. More traffic
// follows, as on a live line, so that a header claiming more bytes than are left is settled.
TEST(MavlinkParser, CutHeaderNeverHidesTheNextGoodFrame) {
    Bytes hb = heartbeat_frame(6), v1 = v1_heartbeat_frame();
    Bytes big = autopilot_version_frame(true);
    Bytes unk = unknown_frame();
    Bytes more = cat({heartbeat_frame(10), heartbeat_frame(11), heartbeat_frame(12), heartbeat_frame(13)});
    for (const Bytes* cut : {&hb, &v1, &big, &unk}) {
        size_t header = (*cut)[0] == MAVLINK_STX ? 10 : 6;
        for (size_t k = 1; k < header; ++k) {
            for (const Bytes* next : {&hb, &v1, &big}) {
                Bytes head(cut->begin(), cut->begin() + long(k));
                Bytes input = cat({head, *next, more});
                // Whole, and one byte at a time: the good frames come out either way.
                Collector whole, bytewise;
                whole.feed(input);
                for (uint8_t b : input)
                    bytewise.parser.parse(&b, 1);
                std::vector<Bytes> want = {*next, heartbeat_frame(10), heartbeat_frame(11),
                                           heartbeat_frame(12), heartbeat_frame(13)};
                EXPECT_EQ(whole.frames, want) << "cut " << k << " of " << cut->size();
                EXPECT_EQ(bytewise.frames, want) << "cut " << k << " of " << cut->size();
            }
        }
    }
}

TEST(MavlinkParser, UnknownFramesPassUnlessAGoodFrameStartsInside) {
    Bytes hb = heartbeat_frame(8);
    // Start bytes inside an unknown frame that begin no good frame do not stop it.
    Bytes starts = {0xFD, 6, 0, 0, 5, 1, 1, 0x39, 0x30, 0x00, 0xFD, 0xFE, 9, 0xFD, 0, 0, 0x55, 0x66};
    Collector col;
    col.feed(cat({starts, hb}));
    EXPECT_EQ(col.frames, (std::vector<Bytes>{starts, hb}));
    EXPECT_EQ(col.parser.stats().unknown, 1u);

    // A good frame wholly inside an unknown frame's claimed length wins.
    Bytes outer = {0xFD, 40, 0, 0, 5, 1, 1, 0x39, 0x30, 0x00};
    Collector inside;
    inside.feed(cat({outer, hb, Bytes(40, 0x11)}));
    ASSERT_FALSE(inside.frames.empty());
    EXPECT_EQ(inside.frames[0], hb);
    EXPECT_EQ(inside.parser.stats().unknown, 0u);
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
