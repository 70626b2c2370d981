/*
 * Checks the session description in both directions. An offer is built from video, audio and data
 * sections through DescriptionAccess and its text searched for the expected lines; a fixed answer
 * text is parsed and its fields compared. The remaining tests cover the type names and malformed
 * input, which has to be skipped without an exception.
 */
#include "rtc/description.hpp"

#include <gtest/gtest.h>

#include "description_access.hpp"

namespace {

// The line ending is part of the search, so a longer line does not count: "a=rtcp-fb:96 nack" is
// not satisfied by "a=rtcp-fb:96 nack pli". The start of the line is not tied down.
bool has(const std::string& sdp, const std::string& line) {
    return sdp.find(line + "\r\n") != std::string::npos;
}

TEST(Description, VideoAndAudioSectionsOfTheOffer) {
    rtc::Description::Video video("video-stream", rtc::Description::Direction::SendOnly);
    video.addVideoCodec(96, "H264");
    video.addSSRC(42, "video-stream", "stream0", "video-stream");
    rtc::Description::Audio audio("audio-stream", rtc::Description::Direction::SendOnly);
    audio.addOpusCodec(111, "minptime=10;maxaveragebitrate=96000;stereo=1;sprop-stereo=1;useinbandfec=1");
    audio.addSSRC(2, "audio-stream", "stream0", "audio-stream");
    EXPECT_EQ(video.getSSRCs(), std::vector<uint32_t>{42});
    EXPECT_EQ(audio.payloadTypes(), std::vector<int>{111});

    auto offer = rtc::impl::DescriptionAccess::makeOffer();
    rtc::impl::DescriptionAccess::setIce(offer, "uf", "pw", "sha-256 AA:BB");
    // The order of these calls is the order of the names in the BUNDLE line expected below.
    rtc::impl::DescriptionAccess::addEntry(offer, video);
    rtc::impl::DescriptionAccess::addEntry(offer, audio);
    rtc::impl::DescriptionAccess::addEntry(offer, rtc::impl::DescriptionAccess::application("data"));
    rtc::impl::DescriptionAccess::setCandidates(offer,
                                                {"candidate:1 1 UDP 2015363327 127.0.0.1 5000 typ host"});
    std::string sdp = offer;
    EXPECT_EQ(offer.typeString(), "offer");
    // Tests for presence alone, not for order or number: lines such as "a=rtcp-mux" may stand in
    // several sections.
    for (const char* line :
         {"a=group:BUNDLE video-stream audio-stream data",
          "m=video 9 UDP/TLS/RTP/SAVPF 96",
          "a=mid:video-stream",
          "a=sendonly",
          "a=rtpmap:96 H264/90000",
          "a=rtcp-fb:96 nack",
          "a=rtcp-fb:96 nack pli",
          "a=ssrc:42 cname:video-stream",
          "a=ssrc:42 msid:stream0 video-stream",
          "a=msid:stream0 video-stream",
          "m=audio 9 UDP/TLS/RTP/SAVPF 111",
          "a=rtpmap:111 opus/48000/2",
          "a=fmtp:111 minptime=10;maxaveragebitrate=96000;stereo=1;sprop-stereo=1;useinbandfec=1",
          "a=ssrc:2 cname:audio-stream",
          "m=application 9 UDP/DTLS/SCTP webrtc-datachannel",
          "a=sctp-port:5000",
          "a=ice-ufrag:uf",
          "a=ice-pwd:pw",
          "a=fingerprint:sha-256 AA:BB",
          "a=setup:actpass",
          "a=candidate:1 1 UDP 2015363327 127.0.0.1 5000 typ host",
          "a=end-of-candidates",
          "a=rtcp-mux"}) {
        EXPECT_TRUE(has(sdp, line)) << line;
    }
    // The video codec is declared without format parameters.
    EXPECT_EQ(sdp.find("a=fmtp:96"), std::string::npos);
}

// The audio section has port 0, which is how SDP refuses a section. ICE credentials, fingerprint
// and setup role stand in the video section alone, and so does the one candidate.
const char* kAnswer =
    "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE video-stream audio-stream data\r\n"
    "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=candidate:1 1 udp 2130706431 127.0.0.1 40000 "
    "typ host\r\n"
    "a=ice-ufrag:Xy12\r\na=ice-pwd:0123456789abcdefghijkl\r\na=fingerprint:sha-256 01:02:03\r\n"
    "a=setup:active\r\na=mid:video-stream\r\na=recvonly\r\na=rtcp-mux\r\na=rtpmap:96 H264/90000\r\n"
    "m=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:audio-stream\r\na=inactive\r\n"
    "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\na=mid:data\r\na=sctp-port:5000\r\n";

// The credentials and the role are read from the description as a whole although the text gives
// them inside a section.
TEST(Description, ReadsTheAnswer) {
    rtc::Description answer(kAnswer, "answer");
    EXPECT_EQ(answer.type(), rtc::Description::Type::Answer);
    EXPECT_EQ(answer.role(), rtc::Description::Role::Active);
    EXPECT_EQ(answer.iceUfrag(), "Xy12");
    EXPECT_EQ(answer.icePwd(), "0123456789abcdefghijkl");
    EXPECT_EQ(answer.fingerprint(), "sha-256 01:02:03");
    const auto& entries = rtc::impl::DescriptionAccess::entries(answer);
    // An assertion and not an expectation, because the lines below index into the entries.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].mid(), "video-stream");
    EXPECT_EQ(entries[0].direction(), rtc::Description::Direction::RecvOnly);
    // The refused section keeps its place in the list, so the data section is still at index 2.
    EXPECT_TRUE(entries[1].isRemoved());
    EXPECT_EQ(entries[1].direction(), rtc::Description::Direction::Inactive);
    EXPECT_EQ(entries[2].type(), "application");
    EXPECT_EQ(rtc::impl::DescriptionAccess::attribute(entries[2], "sctp-port"), "5000");
    EXPECT_EQ(rtc::impl::DescriptionAccess::candidates(answer).size(), 1u);
    // Lines ending in "\n" alone are read the same way.
    std::string lf = kAnswer;
    // Erases just the carriage return of each pair; the search ends when no pair is left.
    for (size_t p; (p = lf.find("\r\n")) != std::string::npos;)
        lf.erase(p, 1);
    EXPECT_EQ(rtc::Description(lf, "answer").iceUfrag(), "Xy12");
}

// An empty text is accepted with each of the five names, so the two exceptions below come from the
// type: names are case-sensitive, and an empty one is refused.
TEST(Description, TypeTexts) {
    for (const char* t : {"offer", "answer", "pranswer", "rollback", "unspec"}) {
        EXPECT_EQ(rtc::Description("", t).typeString(), t);
    }
    EXPECT_THROW(rtc::Description("", "Offer"), std::invalid_argument);
    EXPECT_THROW(rtc::Description("", ""), std::invalid_argument);
}

// The samples break different things: missing fields, a port that is no number, a mapping for a
// payload type the section does not list, attributes without a value. None holds an ICE user name,
// so that field must stay unset, and writing the parsed result out again must not throw either.
TEST(Description, MalformedTextIsSkippedNotFatal) {
    const char* bad[] = {
        "garbage",
        "m=\r\n",
        "m=video\r\n",
        "m=video x RTP\r\n",
        "a=rtpmap:abc\r\n",
        "m=video 9 RTP 96\r\na=rtpmap:999 H264/90000\r\na=ssrc:notanumber cname:x\r\na=fmtp:\r\n",
        "a=ssrc:1\r\n",
        "\r\n\r\n=\r\nx\r\n",
        "a=\r\na=:\r\na=mid\r\n"};
    for (const char* text : bad) {
        rtc::Description d(text, "answer");
        EXPECT_FALSE(d.iceUfrag()) << text;
        EXPECT_NO_THROW((void)d.generateSdp()) << text;
    }
}

}  // namespace
