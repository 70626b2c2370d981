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
        {start + 3000, 38000, 38333},     // 33.3 ms at 90 kHz
        {start + 6000, 72000, 71666},     // wraps to 0
        {start + 9000, 105000, 105000},   // after the wrap
        {start + 7500, 106000, 88333},    // an earlier timestamp (B-frame order)
        {start + 12000, 400000, 400000},  // 260 ms late: starts again from the arrival
        {start + 15000, 433000, 433333},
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
