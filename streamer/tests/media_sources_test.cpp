#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileParser.h"
#include "RtpClock.h"
#include "TempDir.h"

namespace {

std::string text(const Sample& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

TEST(FileParser, LoopsOverTheNumberedFilesWithTimeGrowingWithoutAJump) {
    TempDir dir;
    for (int i = 0; i < 5; ++i)
        dir.file("sample-" + std::to_string(i) + ".opus", "opus" + std::to_string(i));
    OPUSFileParser parser(dir.path.string(), true, 50);
    EXPECT_EQ(parser.sampleDuration(), 20000u);
    parser.start();
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(text(parser.sampleData()), "opus" + std::to_string(i % 5));
        EXPECT_EQ(parser.sampleTime(), 20000u * i);
        parser.readNextSample();
    }
    parser.stop();
    EXPECT_TRUE(parser.sampleData().empty());
    parser.start();  // a restart begins again at file 0 and time 0
    EXPECT_EQ(text(parser.sampleData()), "opus0");
    EXPECT_EQ(parser.sampleTime(), 0u);
}

TEST(FileParser, WithoutFilesTheSampleIsEmptyAndTheTimeStaysBeforeZero) {
    TempDir dir;
    OPUSFileParser looping(dir.path.string(), true, 50);
    looping.start();
    EXPECT_TRUE(looping.sampleData().empty());
    EXPECT_EQ(looping.sampleTime(), uint64_t(0) - 20000);
    looping.readNextSample();
    EXPECT_TRUE(looping.sampleData().empty());

    dir.file("sample-0.opus", "a");
    dir.file("sample-1.opus", "b");
    OPUSFileParser once(dir.path.string(), false, 50);
    once.start();
    once.readNextSample();
    once.readNextSample();  // past the last file, not looping: empty, time stays
    EXPECT_TRUE(once.sampleData().empty());
    EXPECT_EQ(once.sampleTime(), 20000u);
}

TEST(RtpClock, TimesFollowTimestampsFromTheFirstArrival) {
    struct Packet {
        uint32_t timestamp;
        uint64_t arrivalUs;
        uint64_t expectedUs;
    };
    const uint32_t start = 4294967296u - 6000u;  // two frames before the 32-bit wrap
    const std::vector<Packet> packets = {
        {start, 5000, 5000},              // first packet: placed at its arrival, no wait
        {start, 5100, 5000},              // same frame
        {start + 3000, 38000, 38000},     // 33.3 ms at 90 kHz would be 38333: earlier, so due now
        {start + 6000, 72000, 71333},     // wraps to 0; the clock moved back by 333 µs
        {start + 9000, 105000, 104667},   // after the wrap
        {start + 7500, 106000, 88000},    // an earlier timestamp (B-frame order)
        {start + 12000, 400000, 400000},  // 262 ms late: starts again from the arrival
        {start + 15000, 433000, 433000},
        {123456789, 466000, 466000},  // the restreamer restarted with another base
        {123456789 + 90000, 1466000, 1466000},
    };
    RtpClock clock(90000);
    for (const Packet& p : packets) {
        SCOPED_TRACE(p.timestamp);
        EXPECT_EQ(clock.sampleTime(p.timestamp, p.arrivalUs), p.expectedUs);
    }
    clock.reset();
    EXPECT_EQ(clock.sampleTime(7, 2000000), 2000000u);
    EXPECT_EQ(RtpClock(0).clockRate(), 90000u);
}

}  // namespace

#include "RtpStreamSource.h"
#include "UdpPeer.h"

namespace {

std::string rtpPacket(uint32_t timestamp, uint32_t ssrc, const std::string& payload, uint8_t first = 0x80) {
    std::string p = {static_cast<char>(first), 96, 0x12, 0x34};
    for (uint32_t v : {timestamp, ssrc})
        for (int shift = 24; shift >= 0; shift -= 8)
            p += static_cast<char>((v >> shift) & 0xff);
    return p + payload;
}

TEST(RtpStreamSource, ForwardsPacketsWithSsrc42AndEveryOtherByteUnchanged) {
    RtpStreamSource source("127.0.0.1", 0, 90000);
    source.start();
    const uint16_t rtpPort = source.port();
    EXPECT_TRUE(source.sampleData().empty());  // nothing received yet
    UdpPeer restreamer;
    restreamer.sendTo(rtpPort, rtpPacket(1000, 0xdeadbeef, "frame-1"));
    restreamer.sendTo(rtpPort, rtpPacket(1000 + 9000, 0xdeadbeef, "frame-2"));

    source.readNextSample();
    std::string first = text(source.sampleData());
    EXPECT_EQ(first, rtpPacket(1000, 42, "frame-1"));
    EXPECT_TRUE(source.nextSampleBuffered());  // both arrived before the read: one receive took them
    uint64_t t1 = source.sampleTime();
    source.readNextSample();
    EXPECT_EQ(text(source.sampleData()), rtpPacket(10000, 42, "frame-2"));
    EXPECT_FALSE(source.nextSampleBuffered());
    // 9000 ticks at 90 kHz would place it 100 ms later, but it came at once: it is due now.
    uint64_t t2 = source.sampleTime();
    EXPECT_GE(t2, t1);
    EXPECT_LT(t2 - t1, 100000u);
}

TEST(RtpStreamSource, DropsWhatIsNotRtpAndTimesOutWithAnEmptySampleDueNow) {
    RtpStreamSource source("127.0.0.1", 0, 90000);
    source.start();
    UdpPeer restreamer;
    restreamer.sendTo(source.port(), std::string(11, '\x80'));      // shorter than a header
    restreamer.sendTo(source.port(), rtpPacket(5, 7, "v1", 0x40));  // RTP version 1
    restreamer.sendTo(source.port(), rtpPacket(5, 7, "good"));
    source.readNextSample();
    EXPECT_TRUE(source.sampleData().empty());
    source.readNextSample();
    EXPECT_TRUE(source.sampleData().empty());
    source.readNextSample();
    EXPECT_EQ(text(source.sampleData()), rtpPacket(5, 42, "good"));

    // A silent restreamer: the read returns after the time-out with nothing, its time now.
    uint64_t before = source.sampleTime();
    source.readNextSample();
    EXPECT_TRUE(source.sampleData().empty());
    EXPECT_GE(source.sampleTime(), before + RtpStreamSource::kRecvTimeoutMs * 1000 / 2);
    source.stop();
}

}  // namespace
