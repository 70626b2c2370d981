// The API as the streamer uses it: callback slots, the audio chain, data channel options.
#include <gtest/gtest.h>

#include <chrono>

#include "rtc/rtc.hpp"

using namespace std::chrono_literals;

// The result of a call tells whether a function was set, not what that function returned.
TEST(SynchronizedCallback, EmptyCallsNothingAndReentryDoesNotDeadlock) {
    rtc::synchronized_callback<int, uint64_t, rtc::binary> cb;
    EXPECT_FALSE(bool(cb));
    EXPECT_FALSE(cb(1, 2, {}));
    int calls = 0;
    cb = [&](int type, uint64_t time, rtc::binary sample) {
        ++calls;
        EXPECT_EQ(type, 1);
        EXPECT_EQ(time, 2u);
        EXPECT_EQ(sample.size(), 3u);
        // Only the first run calls again, so one outer call makes two. If the callback held a
        // non-recursive lock while running, this would hang.
        if (calls == 1)
            cb(1, 2, rtc::binary(3));  // from inside itself, as a handler may
    };
    EXPECT_TRUE(cb(1, 2, rtc::binary(3)));
    EXPECT_EQ(calls, 2);
    // The copy has the function itself, so clearing cb leaves it callable. Its call is the third,
    // and the inner call is not repeated.
    auto copy = cb;
    cb = nullptr;
    EXPECT_FALSE(cb(1, 2, {}));
    EXPECT_TRUE(copy(1, 2, rtc::binary(3)));
}

// No remote description is ever set, so the track and the channel stay unopened; what is tested is
// setup, refused sends and closing.
TEST(StreamerUsage, AudioChainAndChannelsBeforeTheConnectionIsUp) {
    rtc::Configuration config;
    config.disableAutoNegotiation = true;
    config.iceTransportPolicy = rtc::TransportPolicy::All;
    auto pc = std::make_shared<rtc::PeerConnection>(config);

    rtc::Description::Audio audio("audio-stream", rtc::Description::Direction::SendOnly);
    audio.addOpusCodec(111, "minptime=10;maxaveragebitrate=96000;stereo=1;sprop-stereo=1;useinbandfec=1");
    audio.addSSRC(2, "audio-stream", "stream0", "audio-stream");
    auto track = pc->addTrack(audio);
    EXPECT_EQ(track->mid(), "audio-stream");
    EXPECT_EQ(track->direction(), rtc::Description::Direction::SendOnly);
    // SSRC 2 and payload type 111 repeat what the description above declares, and 48000 is the RTP
    // clock of Opus.
    auto rtpConfig = std::make_shared<rtc::RtpPacketizationConfig>(2, "audio-stream", 111, 48000);
    auto packetizer = std::make_shared<rtc::AudioRtpPacketizer<48000>>(rtpConfig);
    auto reporter = std::make_shared<rtc::RtcpSrReporter>(rtpConfig);
    packetizer->addToChain(reporter);
    packetizer->addToChain(std::make_shared<rtc::RtcpNackResponder>(512));
    track->setMediaHandler(packetizer);
    // The handler given back is the head of the chain, not the last one added.
    EXPECT_EQ(track->getMediaHandler(), packetizer);
    EXPECT_EQ(reporter->rtpConfig, rtpConfig);
    bool opened = false;
    track->onOpen([&] { opened = true; });
    EXPECT_FALSE(track->send(rtc::binary(100)));  // not open yet: nothing sent, nothing thrown

    rtc::DataChannelInit init;
    init.reliability.unordered = true;
    // Zero is a value here, not "unset": a lost message is not sent again. The lifetime limit
    // stays unset, as checked below.
    init.reliability.maxRetransmits = 0;
    auto dc = pc->createDataChannel("telemetry", init);
    EXPECT_EQ(dc->label(), "telemetry");
    EXPECT_TRUE(dc->reliability().unordered);
    EXPECT_EQ(dc->reliability().maxRetransmits, 0u);
    EXPECT_FALSE(dc->reliability().maxPacketLifeTime);
    EXPECT_FALSE(dc->isOpen());
    const char bytes[] = "mavlink";
    // sizeof counts the terminator too, so this offers 8 bytes.
    EXPECT_FALSE(dc->send(reinterpret_cast<const rtc::byte*>(bytes), sizeof bytes));
    dc->onMessage([](rtc::binary) {}, [](std::string) {});
    // Drops the test's reference to the connection while it still holds the channel and the track;
    // both must report closed, without the track having opened.
    pc.reset();
    EXPECT_TRUE(dc->isClosed());
    EXPECT_TRUE(track->isClosed());
    EXPECT_FALSE(opened);
}
