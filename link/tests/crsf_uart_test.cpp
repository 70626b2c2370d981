// The CRSF sender's passes on a pty, at chosen times: pacing, the newest frame, heartbeats.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "CRSFUart.h"
#include "Emulator.h"
#include "PtyPair.h"
#include "fclink/make_crsf_heartbeat.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

crsf_channels_t_frame_s channels(uint8_t tag) {
    crsf_channels_t_frame_s f{};
    f.header = {CRSF_ADDRESS_CRSF_RECEIVER, 24, CRSF_FRAMETYPE_RC_CHANNELS_PACKED};
    f.channels[0] = tag;
    crsf_finalize(reinterpret_cast<uint8_t*>(&f));
    return f;
}

struct Sender : ::testing::Test {
    PtyPair pty;
    CRSFUart uart{pty.slave, 420000, CRSF_ADDRESS_CRSF_RECEIVER};
    void SetUp() override { SKIP_UNDER_EMULATOR(kEmulatorLacksTermios2); }

    // What one pass at time t wrote: 'H' per heartbeat, the channel tag per channels frame.
    std::string pass(Clock::time_point t) {
        uart.sendPass(t);
        std::string out;
        auto bytes = pty.read(20);
        for (size_t i = 0; i + 2 < bytes.size();) {
            uint8_t type = bytes[i + 2];
            out += type == CRSF_FRAMETYPE_HEARTBEAT ? 'H' : char(bytes[i + 3]);
            i += bytes[i + 1] + 2;
        }
        return out;
    }
};

TEST_F(Sender, HeartbeatsUntilTheFirstPush) {
    auto t = Clock::now();
    EXPECT_EQ(pass(t), "H");
    EXPECT_EQ(pass(t + milliseconds(2)), "H");
    crsf_heartbeat_t_frame_s hb;
    make_crsf_heartbeat(hb, CRSF_ADDRESS_CRSF_RECEIVER);
    uart.sendPass(t + milliseconds(4));
    auto bytes = pty.read(20);
    ASSERT_EQ(bytes.size(), sizeof hb);
    EXPECT_EQ(std::memcmp(bytes.data(), &hb, sizeof hb), 0);
}

TEST_F(Sender, PacesTheNewestFrameAndFallsBackToHeartbeats) {
    auto t = Clock::now();
    uart.push(channels('a'), t);
    EXPECT_EQ(pass(t), "a");                   // first send is due at once
    EXPECT_EQ(pass(t + milliseconds(4)), "");  // within the 10 ms period
    for (char tag : {'b', 'c', 'd'})
        uart.push(channels(uint8_t(tag)), t + milliseconds(5));
    EXPECT_EQ(pass(t + milliseconds(11)), "a");   // the frame the previous pass left
    EXPECT_EQ(pass(t + milliseconds(22)), "d");   // then only the newest remains
    EXPECT_EQ(pass(t + milliseconds(33)), "d");   // written again while fresh
    EXPECT_EQ(pass(t + milliseconds(520)), "H");  // stale after 500 ms without a push
    EXPECT_EQ(pass(t + milliseconds(522)), "H");
    uart.push(channels('e'), t + milliseconds(530));
    uart.push(channels('f'), t + milliseconds(530));
    EXPECT_EQ(pass(t + milliseconds(531)), "f");  // after the gap the newest goes at once,
    EXPECT_EQ(pass(t + milliseconds(542)), "f");  // never a frame from before it
    uart.push(channels('g'), t + milliseconds(543));
    EXPECT_EQ(pass(t + milliseconds(553)), "f");  // then the pace of the previous pass again
    EXPECT_EQ(pass(t + milliseconds(564)), "g");
}

TEST_F(Sender, ClosedPortWritesNothingButTimeMovesOn) {
    auto t = Clock::now();
    uart.push(channels('a'), t);
    uart.close();
    EXPECT_EQ(pass(t), "");
    ASSERT_TRUE(uart.open());
    EXPECT_EQ(pass(t + milliseconds(4)), "");  // the send time advanced while closed
    EXPECT_EQ(pass(t + milliseconds(11)), "a");
}

}  // namespace
