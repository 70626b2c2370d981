/*
 * Tests the RTP and RTCP side of the media path on packets built in memory, with no network. The
 * two builders below produce raw RTP packets and NACK feedback, which the tests pass through a
 * packetizer, a sender reporter, a retransmission responder and the RTCP parser. Handlers work in
 * place on a message vector: outgoing may rewrite its messages or append to it, so the tests
 * inspect that vector afterwards. Packets to be resent arrive through the send callback instead.
 */
#include <gtest/gtest.h>

#include <map>

#include "rtc/rtc.hpp"
#include "rtcp.hpp"

using rtc::binary;
using rtc::impl::load16;
using rtc::impl::load32;

namespace {

// Builds a 12-byte header followed by payload bytes of 0xAB, so the total size is 12 + payload.
// The header is written through a cast onto the buffer.
binary rtpPacket(uint32_t ssrc, uint16_t seq, uint32_t ts, size_t payload) {
    binary p(12 + payload, std::byte(0xAB));
    auto* h = reinterpret_cast<rtc::RtpHeader*>(p.data());
    h->preparePacket();
    h->_payloadType = 96;
    h->setSeqNumber(seq);
    h->setTimestamp(ts);
    h->setSsrc(ssrc);
    return p;
}

// Asks for pid and for each later packet whose bit is set in blp, where bit i stands for pid + i +
// 1. The length field holds 32-bit words minus one, so 16 bytes give 16 / 4 - 1 = 3.
binary nack(uint32_t mediaSsrc, uint16_t pid, uint16_t blp) {
    binary p(16);
    p[0] = std::byte(0x81);
    p[1] = std::byte(205);
    rtc::impl::store16(&p[2], 3);
    rtc::impl::store32(&p[4], 1);
    rtc::impl::store32(&p[8], mediaSsrc);
    rtc::impl::store16(&p[12], pid);
    rtc::impl::store16(&p[14], blp);
    return p;
}

TEST(RtpHeader, ReadsAndWritesInNetworkOrder) {
    auto p = rtpPacket(0x01020304, 0xBEEF, 0xCAFEBABE, 4);
    auto* h = reinterpret_cast<rtc::RtpHeader*>(p.data());
    EXPECT_EQ(h->version(), 2);
    EXPECT_EQ(h->payloadType(), 96);
    EXPECT_EQ(h->seqNumber(), 0xBEEF);
    EXPECT_EQ(h->timestamp(), 0xCAFEBABEu);
    h->setSsrc(42);
    EXPECT_EQ(load32(&p[8]), 42u);
    EXPECT_EQ(h->getSize(), 12u);
    // The marker shares a byte with the payload type, so setting it must leave 96 intact.
    h->setMarker(true);
    EXPECT_TRUE(h->marker());
    EXPECT_EQ(h->payloadType(), 96);
}

TEST(AudioRtpPacketizer, WrapsEachFrameWithRunningSequenceNumbers) {
    auto config = std::make_shared<rtc::RtpPacketizationConfig>(2, "audio-stream", 111, 48000);
    config->timestamp = 960;
    rtc::OpusRtpPacketizer packetizer(config);
    // Read before outgoing runs, because the packetizer takes its numbers from this counter. The
    // cast in the loop lets the expectation wrap from 65535 to 0.
    uint16_t first = config->sequenceNumber;
    rtc::message_vector frames{rtc::make_message(binary(3, std::byte(1))),
                               rtc::make_message(binary(5, std::byte(2)))};
    packetizer.outgoing(frames, [](rtc::message_ptr) {});
    ASSERT_EQ(frames.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        auto* h = reinterpret_cast<const rtc::RtpHeader*>(frames[i]->data());
        EXPECT_EQ(h->version(), 2);
        EXPECT_EQ(h->payloadType(), 111);
        EXPECT_EQ(h->ssrc(), 2u);
        EXPECT_EQ(h->timestamp(), 960u);
        EXPECT_EQ(h->seqNumber(), uint16_t(first + i));
    }
    // 12 header bytes plus the 5-byte frame.
    EXPECT_EQ(frames[1]->size(), 17u);
    EXPECT_EQ(config->secondsToTimestamp(0.02), 960u);
    EXPECT_DOUBLE_EQ(config->timestampToSeconds(48000), 1.0);
}

TEST(RtcpSrReporter, ReportsWithCnameOnlyWhenAsked) {
    auto config = std::make_shared<rtc::RtpPacketizationConfig>(42, "video-stream", 96, 90000);
    rtc::RtcpSrReporter reporter(config);
    rtc::message_vector m{rtc::make_message(rtpPacket(42, 1, 1000, 100))};
    reporter.outgoing(m, [](rtc::message_ptr) {});
    EXPECT_EQ(m.size(), 1u);
    // Differs from the packet's 2000, which shows that the report carries the packet's timestamp
    // while lastReportedTimestamp returns the config's.
    config->timestamp = 123456;
    reporter.setNeedsToReport();
    m = {rtc::make_message(rtpPacket(42, 2, 2000, 50))};
    reporter.outgoing(m, [](rtc::message_ptr) {});
    ASSERT_EQ(m.size(), 2u);
    const binary& sr = *m[1];
    EXPECT_EQ(uint8_t(sr[1]), 200);
    EXPECT_EQ(load32(&sr[4]), 42u);
    EXPECT_EQ(load32(&sr[16]), 2000u);  // timestamp of the packet just sent
    EXPECT_EQ(load32(&sr[20]), 2u);     // packets
    // The first packet's 100 octets count although no report was due then: 100 + 50.
    EXPECT_EQ(load32(&sr[24]), 150u);   // payload octets
    EXPECT_EQ(uint8_t(sr[29]), 202);    // SDES follows
    // The sender report takes 28 bytes, so the SDES starts at 28, its item length is at 37 and the
    // text at 38.
    std::string cname(reinterpret_cast<const char*>(&sr[38]), uint8_t(sr[37]));
    EXPECT_EQ(cname, "video-stream");
    EXPECT_EQ(sr.size() % 4, 0u);
    EXPECT_EQ(reporter.lastReportedTimestamp(), 123456u);
    auto parsed = rtc::impl::parseRtcp(sr.data(), sr.size());
    EXPECT_FALSE(parsed.malformed);
    // Asked once, reported once.
    m = {rtc::make_message(rtpPacket(42, 3, 3000, 50))};
    reporter.outgoing(m, [](rtc::message_ptr) {});
    EXPECT_EQ(m.size(), 1u);
}

TEST(RtcpNackResponder, ResendsWhatTheHistoryHoldsAndNothingElse) {
    rtc::RtcpNackResponder responder(4);
    std::map<uint16_t, rtc::message_ptr> sent;
    for (uint16_t seq = 100; seq < 106; ++seq) {
        rtc::message_vector m{rtc::make_message(rtpPacket(42, seq, seq * 10u, 8))};
        sent[seq] = m[0];
        responder.outgoing(m, [](rtc::message_ptr) {});
        ASSERT_EQ(m.size(), 1u);  // outgoing packets pass unchanged
        EXPECT_EQ(m[0], sent[seq]);
    }
    std::vector<uint16_t> resent;
    auto send = [&](rtc::message_ptr p) {
        uint16_t seq = reinterpret_cast<const rtc::RtpHeader*>(p->data())->seqNumber();
        resent.push_back(seq);
        EXPECT_EQ(p, sent[seq]);  // the packet that was sent, kept without a copy
    };
    // 101 is gone from a history of 4; 103 and 105 via the bitmask; 107 was never sent.
    rtc::message_vector in{rtc::make_message(nack(42, 101, 0b1010)), rtc::make_message(nack(7, 104, 0)),
                           rtc::make_message(nack(42, 107, 0))};
    // Bits 1 and 3 give 101 + 2 = 103 and 101 + 4 = 105. Packet 104 is still held, but its request
    // names SSRC 7, so it must not be resent.
    responder.incoming(in, send);
    EXPECT_EQ(resent, (std::vector<uint16_t>{103, 105}));
}

TEST(RtcpParse, FeedbackAndMalformedInput) {
    binary pli(12), fir(20);
    pli[0] = std::byte(0x81);
    pli[1] = std::byte(206);
    rtc::impl::store16(&pli[2], 2);
    rtc::impl::store32(&pli[8], 42);
    fir[0] = std::byte(0x84);
    fir[1] = std::byte(206);
    rtc::impl::store16(&fir[2], 4);
    // A FIR names its target in an entry at offset 12; the media SSRC at offset 8 stays zero.
    rtc::impl::store32(&fir[12], 2);
    binary compound = nack(42, 1, 1);
    compound.insert(compound.end(), pli.begin(), pli.end());
    compound.insert(compound.end(), fir.begin(), fir.end());
    auto fb = rtc::impl::parseRtcp(compound.data(), compound.size());
    ASSERT_EQ(fb.nacks.size(), 1u);
    EXPECT_EQ(fb.nacks[0].seqs, (std::vector<uint16_t>{1, 2}));
    EXPECT_EQ(fb.keyframeRequests, (std::vector<uint32_t>{42, 2}));
    EXPECT_FALSE(fb.malformed);

    // Cuts inside the NACK, whose header announces 16 bytes.
    binary truncated(compound.begin(), compound.begin() + 10);
    EXPECT_TRUE(rtc::impl::parseRtcp(truncated.data(), truncated.size()).malformed);
    binary badVersion = pli;
    badVersion[0] = std::byte(0x01);
    EXPECT_TRUE(rtc::impl::parseRtcp(badVersion.data(), badVersion.size()).malformed);
    binary hugeLength = pli;
    // Announces (65535 + 1) * 4 = 262144 bytes in a 12-byte buffer.
    rtc::impl::store16(&hugeLength[2], 0xFFFF);
    EXPECT_TRUE(rtc::impl::parseRtcp(hugeLength.data(), hugeLength.size()).malformed);
}

TEST(MediaHandler, ChainRunsOutgoingFromRootAndIncomingFromLast) {
    struct Tag final : rtc::MediaHandler {
        Tag(char c, std::string& log) : c(c), log(log) {}
        void outgoing(rtc::message_vector&, const rtc::message_callback&) override { log += c; }
        // Subtracting 32 turns a lower-case ASCII letter into upper case, so 'a' logs 'A' for
        // incoming.
        void incoming(rtc::message_vector&, const rtc::message_callback&) override { log += char(c - 32); }
        char c;
        std::string& log;
    };
    std::string log;
    auto root = std::make_shared<Tag>('a', log);
    root->addToChain(std::make_shared<Tag>('b', log));
    root->addToChain(std::make_shared<Tag>('c', log));
    rtc::message_vector m;
    root->outgoingChain(m, [](rtc::message_ptr) {});
    root->incomingChain(m, [](rtc::message_ptr) {});
    EXPECT_EQ(log, "abcCBA");
}

}  // namespace
