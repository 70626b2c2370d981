/*
 * Exercises a PeerConnection without any remote peer: state names, offer creation, refused calls,
 * sending on a track, and teardown. The tests that gather candidates start from makeUnitPeer and
 * call setLocalDescription, and those that observe events install their callbacks before that
 * call. The callbacks can run on a library thread, so results pass to the test through locals
 * guarded by a mutex, and a condition variable with a time limit keeps a missed event from
 * blocking the wait forever.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <sstream>
#include <thread>

#include "rtc/rtc.hpp"

using namespace std::chrono_literals;

namespace {

template <class T>
std::string text(T v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

// Returns a peer with one H264 track and one data channel, not yet negotiating: the caller must
// call setLocalDescription. Only the connection is returned; the handles to the track and channel
// are dropped here.
std::shared_ptr<rtc::PeerConnection> makeUnitPeer() {
    rtc::Configuration config;
    config.disableAutoNegotiation = true;
    auto pc = std::make_shared<rtc::PeerConnection>(config);
    rtc::Description::Video video("video-stream");
    video.addVideoCodec(96, "H264");
    video.addSSRC(42, "video-stream", "stream0", "video-stream");
    auto track = pc->addTrack(video);
    auto root = std::make_shared<rtc::MediaHandler>();
    // SSRC 42, payload type 96 and the name repeat what the description above announces, so the
    // reports match the track's stream.
    root->addToChain(std::make_shared<rtc::RtcpSrReporter>(
        std::make_shared<rtc::RtpPacketizationConfig>(42, "video-stream", 96, 90000)));
    root->addToChain(std::make_shared<rtc::RtcpNackResponder>(512));
    track->setMediaHandler(root);
    rtc::DataChannelInit init;
    init.reliability.unordered = true;
    // Unordered with no retransmissions: a lost message is not sent again and does not hold up
    // later ones.
    init.reliability.maxRetransmits = 0;
    pc->createDataChannel("telemetry", init);
    return pc;
}

TEST(PeerConnection, StateTexts) {
    using S = rtc::PeerConnection::State;
    using G = rtc::PeerConnection::GatheringState;
    EXPECT_EQ(text(S::New), "new");
    EXPECT_EQ(text(S::Connecting), "connecting");
    EXPECT_EQ(text(S::Connected), "connected");
    EXPECT_EQ(text(S::Disconnected), "disconnected");
    EXPECT_EQ(text(S::Failed), "failed");
    EXPECT_EQ(text(S::Closed), "closed");
    EXPECT_EQ(text(G::New), "new");
    EXPECT_EQ(text(G::InProgress), "in-progress");
    EXPECT_EQ(text(G::Complete), "complete");
}

TEST(PeerConnection, OfferCarriesEveryCandidateOnceGatheringCompletes) {
    auto pc = makeUnitPeer();
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> states;
    std::string sdp;
    // The connection stores the callback, so a shared_ptr captured there would keep the connection
    // alive through itself.
    std::weak_ptr<rtc::PeerConnection> weak = pc;
    pc->onGatheringStateChange([&, weak](rtc::PeerConnection::GatheringState s) {
        std::lock_guard<std::mutex> lock(m);
        states.push_back(text(s));
        if (s == rtc::PeerConnection::GatheringState::Complete)
            if (auto p = weak.lock())
                sdp = *p->localDescription();
        cv.notify_all();
    });
    EXPECT_FALSE(pc->localDescription());
    pc->setLocalDescription();
    std::unique_lock<std::mutex> lock(m);
    // The predicate is checked before waiting, so gathering that finished before the lock was
    // taken is still noticed. sdp is filled only on Complete.
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return !sdp.empty(); }));
    EXPECT_EQ(states, (std::vector<std::string>{"in-progress", "complete"}));
    EXPECT_NE(sdp.find("a=candidate:"), std::string::npos);
    EXPECT_NE(sdp.find(" typ host"), std::string::npos);
    EXPECT_NE(sdp.find("a=end-of-candidates"), std::string::npos);
    EXPECT_NE(sdp.find("m=application 9 UDP/DTLS/SCTP webrtc-datachannel"), std::string::npos);
    EXPECT_EQ(pc->localDescription()->typeString(), "offer");
    EXPECT_EQ(pc->state(), rtc::PeerConnection::State::New);
}

TEST(PeerConnection, MisuseAndBadAnswersThrow) {
    auto pc = makeUnitPeer();
    rtc::Description noIce("v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\na=mid:video-stream\r\n", "answer");
    EXPECT_THROW(pc->setRemoteDescription(noIce), std::logic_error);  // no offer yet
    rtc::DataChannelInit both;
    both.reliability.maxRetransmits = 0;
    both.reliability.maxPacketLifeTime = 100ms;
    EXPECT_THROW(pc->createDataChannel("x", both), std::invalid_argument);
    // Reuses the name of the track makeUnitPeer added.
    rtc::Description::Video again("video-stream");
    EXPECT_THROW(pc->addTrack(again), std::invalid_argument);
    pc->setLocalDescription();
    EXPECT_THROW(pc->addTrack(rtc::Description::Audio("audio-stream")), std::logic_error);
    // The same answer failed earlier for want of an offer. Now that one exists the exception type
    // changes; the answer lacks ICE credentials and a fingerprint.
    EXPECT_THROW(pc->setRemoteDescription(noIce), std::invalid_argument);
    rtc::Description offer("v=0\r\na=ice-ufrag:a\r\na=ice-pwd:b\r\na=fingerprint:sha-256 00\r\n", "offer");
    EXPECT_THROW(pc->setRemoteDescription(offer), std::logic_error);
    // Has the credentials that noIce lacks, but a sha-1 fingerprint.
    rtc::Description sha1("v=0\r\na=ice-ufrag:a\r\na=ice-pwd:b\r\na=fingerprint:sha-1 00\r\n", "answer");
    EXPECT_THROW(pc->setRemoteDescription(sha1), std::invalid_argument);
}

TEST(PeerConnection, TrackSendBeforeOpenAndAfterClose) {
    rtc::PeerConnection pc;
    auto track = pc.addTrack(rtc::Description::Video("v"));
    rtc::binary packet(20, std::byte(0));
    EXPECT_FALSE(track->isOpen());
    EXPECT_FALSE(track->send(packet));
    pc.close();
    EXPECT_TRUE(track->isClosed());
    // Before opening, send reports false; once closed, it throws.
    EXPECT_THROW(track->send(packet), std::runtime_error);
    EXPECT_EQ(pc.state(), rtc::PeerConnection::State::Closed);
}

TEST(PeerConnection, ClosingAndDroppingInsideItsOwnCallbackDoesNotHang) {
    auto pc = makeUnitPeer();
    std::mutex m;
    std::condition_variable cv;
    bool closed = false;
    // A second owner that keeps the connection alive after pc.reset() below, until the gathering
    // callback takes it over.
    auto holder = pc;
    pc->onStateChange([&](rtc::PeerConnection::State s) {
        if (s != rtc::PeerConnection::State::Closed)
            return;
        std::lock_guard<std::mutex> lock(m);
        closed = true;
        cv.notify_all();
    });
    pc->onGatheringStateChange([&](rtc::PeerConnection::GatheringState s) {
        if (s != rtc::PeerConnection::GatheringState::Complete)
            return;
        std::shared_ptr<rtc::PeerConnection> last;
        {
            std::lock_guard<std::mutex> lock(m);
            // The pointer is moved out under the lock but closed after it is released: the state
            // callback locks the same non-recursive mutex and would deadlock if it ran within
            // close().
            last.swap(holder);
        }
        last->close();
        last.reset();  // destroyed on the library's callback thread
    });
    pc->setLocalDescription();
    pc.reset();
    std::unique_lock<std::mutex> lock(m);
    EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return closed; }));
}

TEST(PeerConnection, ManyDestroyedWhileGathering) {
    // Under LeakSanitizer this also shows that tracks, handlers and channels go with the connection.
    for (int i = 0; i < 10; ++i) {
        auto pc = makeUnitPeer();
        pc->setLocalDescription();
    }
    // Gives work still running after the last connection was destroyed time to show a fault.
    std::this_thread::sleep_for(200ms);
}

}  // namespace
