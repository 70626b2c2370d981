/*
 * Tests how a viewer is set up and tracked, from its media tracks and data channels to its place
 * in the clients' map and the state that decides whether it gets samples. The clients hold real
 * peer connections that are never connected to a remote side, so the checks read track
 * descriptions, RTP settings and the text of the local offer. Times and track openings are passed
 * in by direct calls, with no waiting. The stream tests take their session from a small SDP file
 * in a temporary folder, or from a path where no file exists.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Client.h"
#include "ClientsManager.h"
#include "MediaFanout.h"
#include "MediaTracks.h"
#include "StreamManager.h"
#include "TempDir.h"

namespace {

using nlohmann::json;

std::shared_ptr<Client> newClient() {
    return std::make_shared<Client>(std::make_shared<rtc::PeerConnection>(rtc::Configuration()));
}

// The parameters put packetization-mode first and write the profile in upper case; the offer
// checked below has them in another order with the case kept.
const json kVideoEntry = {
    {"type", "video"},
    {"port", 5004},
    {"rtp", json::array({{{"payload", 96}, {"codec", "H264"}, {"rate", 90000}}})},
    {"fmtp", json::array({{{"payload", 96}, {"config", "packetization-mode=1; profile-level-id=4D401F"}}})}};

// Makes the client's offer and returns it as SDP text. With no local description the result is
// empty, so a search for a media line in it finds nothing.
std::string offerOf(const std::shared_ptr<Client>& client) {
    client->peerConnection->setLocalDescription();
    auto description = client->peerConnection->localDescription();
    return description ? std::string(*description) : "";
}

// Follows the entry's codec, payload type and clock rate to three places: the track's description,
// the RTP settings of its sender, and the offer a viewer would receive.
TEST(MediaTracks, VideoForwardsTheStreamsCodecAsSendOnlyTrackWithSsrc42) {
    auto client = newClient();
    addVideo(client, kVideoEntry, 42, "video-stream", "stream0", [] {});
    ASSERT_TRUE(client->video);
    auto media = (*client->video)->track->description();
    EXPECT_EQ(media.mid(), "video-stream");
    EXPECT_EQ(media.direction(), rtc::Description::Direction::SendOnly);
    EXPECT_EQ(media.getSSRCs(), std::vector<uint32_t>{42});
    EXPECT_EQ(media.payloadTypes(), std::vector<int>{96});
    auto config = (*client->video)->sender->rtpConfig;
    EXPECT_EQ(config->ssrc, 42u);
    EXPECT_EQ(config->payloadType, 96);
    EXPECT_EQ(config->clockRate, 90000u);

    std::string offer = offerOf(client);
    EXPECT_NE(offer.find("a=rtpmap:96 H264/90000"), std::string::npos) << offer;
    // The profile now precedes packetization-mode, the reverse of kVideoEntry, so the parameters
    // are rebuilt rather than copied through.
    EXPECT_NE(offer.find("profile-level-id=4D401F;packetization-mode=1"), std::string::npos) << offer;
    EXPECT_NE(offer.find("a=ssrc:42 cname:video-stream"), std::string::npos) << offer;
    EXPECT_NE(offer.find("msid:stream0 video-stream"), std::string::npos) << offer;
}

// Only the profile is taken from the stream; the other H.264 parameters are a fixed tail, and H265
// gets an empty string.
TEST(MediaTracks, VideoFormatParametersFollowTheStream) {
    struct Case {
        json fmtp;
        const char* codec;
        std::string expected;
    };
    const std::string tail = ";packetization-mode=1;level-asymmetry-allowed=1";
    // The first case keeps 640028, as it belongs to payload 96 and is six hex digits. The next
    // four fall back to 42e01f: the parameters are for payload 97, no profile is given, the name
    // is merely a longer one ending in profile-level-id, or the value 64zz28 is not hex. The third
    // also shows that the codec name may be in lower case.
    const Case cases[] = {
        {json::array({{{"payload", 96}, {"config", "profile-level-id=640028;packetization-mode=1"}}}), "H264",
         "profile-level-id=640028" + tail},
        {json::array({{{"payload", 97}, {"config", "profile-level-id=640028"}}}), "H264",
         "profile-level-id=42e01f" + tail},  // another payload's parameters
        {json::array({{{"payload", 96}, {"config", "packetization-mode=1"}}}), "h264",
         "profile-level-id=42e01f" + tail},
        {json::array({{{"payload", 96}, {"config", "x-profile-level-id=640028"}}}), "H264",
         "profile-level-id=42e01f" + tail},
        {json::array({{{"payload", 96}, {"config", "profile-level-id=64zz28"}}}), "H264",
         "profile-level-id=42e01f" + tail},
        {json::array(), "H265", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmtp.dump());
        EXPECT_EQ(videoFormatParameters(json{{"fmtp", c.fmtp}}, 96, c.codec), c.expected);
    }
}

TEST(MediaTracks, AMalformedVideoEntryAddsNoTrack) {
    // The first four have the wrong shape: an array instead of an object, a missing list, or an
    // empty "rtp". The last four have one bad codec member: a payload given as text, a codec given
    // as a number, no rate, and payload 300, above the 127 that an RTP payload type can hold.
    const json entries[] = {
        json::array(),
        json{{"type", "video"}, {"fmtp", json::array()}},  // no "rtp"
        json{{"type", "video"}, {"rtp", json::array()}},   // no "fmtp"
        json{{"rtp", json::array()}, {"fmtp", json::array()}},
        json{{"rtp", json::array({{{"payload", "96"}, {"codec", "H264"}, {"rate", 90000}}})},
             {"fmtp", json::array()}},
        json{{"rtp", json::array({{{"payload", 96}, {"codec", 5}, {"rate", 90000}}})},
             {"fmtp", json::array()}},
        json{{"rtp", json::array({{{"payload", 96}, {"codec", "H264"}}})}, {"fmtp", json::array()}},
        json{{"rtp", json::array({{{"payload", 300}, {"codec", "H264"}, {"rate", 90000}}})},
             {"fmtp", json::array()}},
    };
    for (const json& entry : entries) {
        SCOPED_TRACE(entry.dump());
        auto client = newClient();
        // Any exception type will do, but it must leave the client as it was: no track stored and
        // no video section in its offer.
        EXPECT_ANY_THROW(addVideo(client, entry, 42, "video-stream", "stream0", [] {}));
        EXPECT_FALSE(client->video);
        EXPECT_EQ(offerOf(client).find("m=video"), std::string::npos);
    }
    // The first member of an object and a float payload are read as numbers.
    auto client = newClient();
    addVideo(client,
             json{{"rtp", {{"x", {{"payload", 96.7}, {"codec", "H264"}, {"rate", 90000}}}}},
                  {"fmtp", json::array()}},
             42, "video-stream", "stream0", [] {});
    // The fraction is cut off, not rounded: 96.7 gives 96.
    EXPECT_EQ((*client->video)->sender->rtpConfig->payloadType, 96);
}

// The call passes just the payload type, SSRC and names; the 48 kHz clock, the two channels and
// the format parameters come from addAudio itself.
TEST(MediaTracks, AudioIsOpusOn111At48kHzWithSsrc2) {
    auto client = newClient();
    addAudio(client, 111, 2, "audio-stream", "stream0", [] {});
    ASSERT_TRUE(client->audio);
    auto media = (*client->audio)->track->description();
    EXPECT_EQ(media.mid(), "audio-stream");
    EXPECT_EQ(media.getSSRCs(), std::vector<uint32_t>{2});
    EXPECT_EQ((*client->audio)->sender->rtpConfig->clockRate, 48000u);
    std::string offer = offerOf(client);
    EXPECT_NE(offer.find("a=rtpmap:111 opus/48000/2"), std::string::npos) << offer;
    EXPECT_NE(
        offer.find("a=fmtp:111 minptime=10;maxaveragebitrate=96000;stereo=1;sprop-stereo=1;useinbandfec=1"),
        std::string::npos)
        << offer;
}

TEST(Client, DataChannelsAreUnorderedWithoutRetransmitsAndTheFirstOfALabelStays) {
    auto client = newClient();
    client->addDataChannel(
        "telemetry", [] {}, [](rtc::binary) {}, [](std::string) {});
    // Kept so that the second call can be shown to leave the same channel object in place, not
    // merely the same number of channels.
    auto first = client->dataChannels.at("telemetry");
    client->addDataChannel(
        "telemetry", [] {}, [](rtc::binary) {}, [](std::string) {});
    EXPECT_EQ(client->dataChannels.size(), 1u);
    EXPECT_EQ(client->dataChannels.at("telemetry"), first);
    rtc::Reliability reliability = first->reliability();
    EXPECT_TRUE(reliability.unordered);
    // The field is optional, and an unset one does not equal 0, so this passes only if
    // retransmission was explicitly turned off.
    EXPECT_EQ(reliability.maxRetransmits, 0u);
    EXPECT_FALSE(reliability.maxPacketLifeTime);
    // Data channels do not move the state; media tracks opening do.
    EXPECT_STREQ(stateText(client->getState()), "Waiting");
}

TEST(ClientsManager, KeepsTheFirstClientOfAnIdAndAThrowingVisitorEndsTheWalk) {
    ClientsManager manager;
    auto a = newClient(), b = newClient(), c = newClient();
    manager.add("a", a);
    manager.add("a", b);
    manager.add("c", c);
    EXPECT_EQ(manager.size(), 2u);
    int visited = 0;
    manager.forEach([&](const std::string& id, std::shared_ptr<Client> client) {
        ++visited;
        // The order of the walk is not assumed: whichever client comes first ends it, and the
        // identity of "a" is checked only if it is that one.
        if (id == "a") {
            EXPECT_EQ(client, a);
        }
        throw std::runtime_error("visitor failed");
    });
    // Two clients are stored but one was visited, and the visitor's exception did not leave
    // forEach.
    EXPECT_EQ(visited, 1);
    EXPECT_FALSE(manager.setRemoteDescription("nobody", rtc::Description("v=0\r\n", "answer")));
    manager.remove("a");
    // Removing an id that is already gone is allowed and changes nothing.
    manager.remove("a");
    EXPECT_EQ(manager.size(), 1u);
    manager.remove("c");
    EXPECT_TRUE(manager.empty());
}

TEST(ClientsManager, ARemovalForAPeerConnectionTakesOnlyThatConnectionsClient) {
    ClientsManager manager;
    auto old = newClient();
    // Held weakly, so that this handle does not keep the old connection alive after old.reset().
    std::weak_ptr<rtc::PeerConnection> oldPc = old->peerConnection;
    manager.add("v", old);
    // A new request under the same id: the old client goes, a new one takes the id, and then the
    // old connection's removal arrives, while the old client is still alive and after it is gone.
    manager.remove("v");
    auto fresh = newClient();
    manager.add("v", fresh);
    // The id matches but the connection is the old one, so the fresh client must stay.
    manager.remove("v", oldPc);
    old.reset();
    // The handle has expired by now; it must match no client rather than be taken as a removal by
    // id alone.
    manager.remove("v", oldPc);
    EXPECT_EQ(manager.size(), 1u);
    manager.forEach([&](const std::string&, std::shared_ptr<Client> client) { EXPECT_EQ(client, fresh); });
    // The reverse mismatch: the right connection under another id removes nothing either. Both
    // have to match, as in the last call.
    manager.remove("other", fresh->peerConnection);
    EXPECT_EQ(manager.size(), 1u);
    manager.remove("v", fresh->peerConnection);
    EXPECT_TRUE(manager.empty());
}

TEST(ClientsManager, ClientsNotConnectedWithinTheirTimeAreRemoved) {
    ClientsManager manager;
    auto waiting = newClient(), closed = newClient();
    closed->peerConnection->close();  // its own state change removes it, not the sweep
    manager.add("waiting", waiting);
    manager.add("closed", closed);
    const auto offered = waiting->created;
    // The time is an argument, so the limit is tested without waiting: one second short of it both
    // clients stay, and at exactly the limit the waiting one goes, so the comparison includes the
    // limit.
    manager.removeUnconnected(offered + Client::kConnectTimeout - std::chrono::seconds(1));
    EXPECT_EQ(manager.size(), 2u);
    manager.removeUnconnected(offered + Client::kConnectTimeout);
    EXPECT_EQ(manager.size(), 1u);
    manager.forEach([&](const std::string& id, std::shared_ptr<Client>) { EXPECT_EQ(id, "closed"); });
}

TEST(StreamManager, TracksOpeningMoveTheStateToReady) {
    struct Case {
        std::vector<bool> opens;  // true: video
        Client::State state;
    };
    // One kind of track leaves the client waiting for the other, and both kinds make it Ready in
    // either order. Opening video twice does not count as audio, and openings repeated after Ready
    // do not move the state back.
    const Case cases[] = {
        {{true}, Client::State::WaitingForAudio},       {{false}, Client::State::WaitingForVideo},
        {{true, false}, Client::State::Ready},          {{false, true}, Client::State::Ready},
        {{true, true}, Client::State::WaitingForAudio}, {{true, false, true, false}, Client::State::Ready},
    };
    TempDir dir;
    SdpSession session((dir.path / "absent.sdp").string());  // no video: starting logs and does nothing
    StreamManager manager(session);
    for (const Case& c : cases) {
        auto client = newClient();
        addVideo(client, kVideoEntry, 42, "video-stream", "stream0", [] {});
        for (bool video : c.opens)
            manager.addClient(client, video);
        EXPECT_EQ(client->getState(), c.state);
    }
    // Several clients above became Ready, which asks for the stream to start, yet without a video
    // entry none was created.
    EXPECT_FALSE(manager.isRunning());
    EXPECT_FALSE(manager.stream());

    // Only ready clients with the track of the sample's type receive it.
    ReadyTracks tracks;
    auto ready = newClient();
    addVideo(ready, kVideoEntry, 42, "video-stream", "stream0", [] {});
    // Set directly, without track events, so that collectReadyTracks is tested by itself.
    ready->setState(Client::State::Ready);
    collectReadyTracks(Stream::StreamSourceType::Video, tracks, "ready", ready);
    collectReadyTracks(Stream::StreamSourceType::Audio, tracks, "ready", ready);  // has no audio
    auto waiting = newClient();
    addVideo(waiting, kVideoEntry, 42, "video-stream", "stream0", [] {});
    collectReadyTracks(Stream::StreamSourceType::Video, tracks, "waiting", waiting);
    // Of the three calls just the first adds a track: the second finds no audio track, and the
    // third client is still Waiting.
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_EQ(tracks[0].first, "ready");
}

TEST(StreamManager, CreateStreamNeedsAConnectionAddressAndANumericPort) {
    struct Case {
        const char* sdp;
        bool created;
    };
    // The first session has all that is needed; the others each lack one of the connection
    // address, the numeric port and the video section.
    const Case cases[] = {
        {"v=0\nc=IN IP4 127.0.0.1\nm=video 47514 RTP/AVP 96\na=rtpmap:96 H264/90000\n", true},
        {"v=0\nm=video 47514 RTP/AVP 96\n", false},                     // no session connection
        {"v=0\nc=IN IP4 127.0.0.1\nm=video abc RTP/AVP 96\n", false},   // the port is text
        {"v=0\nc=IN IP4 127.0.0.1\nm=audio 47514 RTP/AVP 0\n", false},  // no video
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sdp);
        // Made anew in each pass and removed at its end, so no case reads the SDP file of the one
        // before.
        TempDir dir;
        SdpSession session(dir.file("camera.sdp", c.sdp));
        session.reload();
        StreamManager manager(session);
        EXPECT_EQ(manager.createStream() != nullptr, c.created);
    }
}

}  // namespace
