/*
 * Runs sdptransform::parse on SDP text and compares the resulting JSON. One test reads a whole
 * H.264 description, and another checks that lines after "m=" go to their own media entry. The
 * other two cover malformed lines and empty text. Each test parses its own input, so they share no
 * state but the constant sample text. Number checks against literals also prove the conversion,
 * because a JSON string would not compare equal to an int.
 */
#include "sdptransform.hpp"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

// What ffmpeg's RTP muxer writes with -sdp_file for an H.264 stream.
const char* kRestreamerSdp =
    "v=0\r\n"
    "o=- 0 0 IN IP4 127.0.0.1\r\n"
    "s=No Name\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "t=0 0\r\n"
    "a=tool:libavformat 59.27.100\r\n"
    "m=video 5004 RTP/AVP 96\r\n"
    "b=AS:4000\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=fmtp:96 packetization-mode=1; sprop-parameter-sets=Z0LAHtkDxWhAAAADAEAAAAwDxYuS,aMuMsg==; "
    "profile-level-id=42C01E\r\n";

// The "b=" line stands after "m=", so its bandwidth is expected in the media entry. The "a=tool"
// line stands before it and belongs to the session.
TEST(SdpTransform, ReadsTheRestreamersSessionAndVideoEntry) {
    json s = sdptransform::parse(kRestreamerSdp);
    EXPECT_EQ(s["version"], 0);
    EXPECT_EQ(s["name"], "No Name");
    EXPECT_EQ(s["origin"]["address"], "127.0.0.1");
    EXPECT_EQ(s["origin"]["ipVer"], 4);
    EXPECT_EQ(s["connection"], (json{{"version", 4}, {"ip", "127.0.0.1"}}));
    EXPECT_EQ(s["timing"], (json{{"start", 0}, {"stop", 0}}));
    EXPECT_EQ(s["tool"], "libavformat 59.27.100");
    // ASSERT, because the checks below index element 0.
    ASSERT_EQ(s["media"].size(), 1u);

    const json& v = s["media"][0];
    EXPECT_EQ(v["type"], "video");
    EXPECT_EQ(v["port"], 5004);
    EXPECT_TRUE(v["port"].is_number_integer());
    EXPECT_EQ(v["protocol"], "RTP/AVP");
    EXPECT_EQ(v["payloads"], "96");
    EXPECT_EQ(v["bandwidth"], (json::array({{{"type", "AS"}, {"limit", 4000}}})));
    EXPECT_EQ(v["rtp"], (json::array({{{"payload", 96}, {"codec", "H264"}, {"rate", 90000}}})));
    ASSERT_EQ(v["fmtp"].size(), 1u);
    EXPECT_EQ(v["fmtp"][0]["payload"], 96);
    EXPECT_EQ(v["fmtp"][0]["config"],
              "packetization-mode=1; sprop-parameter-sets=Z0LAHtkDxWhAAAADAEAAAAwDxYuS,aMuMsg==; "
              "profile-level-id=42C01E");
    // Looks at the top level only; an "invalid" list inside the media entry would not show here.
    EXPECT_FALSE(s.contains("invalid"));
}

// Uses bare '\n' endings, two entries and the optional parts: a port count, an encoding, the long
// "rtcp" form and a fractional frame rate.
TEST(SdpTransform, MediaAttributesStayWithTheirEntry) {
    json s = sdptransform::parse(
        "v=0\n"
        "m=audio 5006/2 RTP/AVP 111 0\n"
        "c=IN IP6 ::1\n"
        "a=rtpmap:111 opus/48000/2\n"
        "a=rtpmap:0 PCMU/8000\n"
        "a=sendonly\n"
        "a=rtcp:5007 IN IP4 127.0.0.1\n"
        "a=mid:audio-stream\n"
        "a=ptime:20\n"
        "m=video 0 RTP/AVP 97\n"
        "a=framerate:29.97\n"
        "a=control:streamid=1\n");
    ASSERT_EQ(s["media"].size(), 2u);
    const json& a = s["media"][0];
    // contains() is used because operator[] on the non-const s would add the missing key as null.
    EXPECT_FALSE(s.contains("connection"));
    EXPECT_EQ(a["connection"]["ip"], "::1");
    EXPECT_EQ(a["numPorts"], 2);
    EXPECT_EQ(a["payloads"], "111 0");
    EXPECT_EQ(a["rtp"][0], (json{{"payload", 111}, {"codec", "opus"}, {"rate", 48000}, {"encoding", 2}}));
    // "PCMU/8000" has no third part, so the whole-object comparison also shows that "encoding" is
    // absent.
    EXPECT_EQ(a["rtp"][1], (json{{"payload", 0}, {"codec", "PCMU"}, {"rate", 8000}}));
    EXPECT_EQ(a["direction"], "sendonly");
    EXPECT_EQ(a["rtcp"], (json{{"port", 5007}, {"netType", "IN"}, {"ipVer", 4}, {"address", "127.0.0.1"}}));
    EXPECT_EQ(a["mid"], "audio-stream");
    EXPECT_EQ(a["ptime"], 20);
    const json& v = s["media"][1];
    EXPECT_EQ(v["port"], 0);
    EXPECT_DOUBLE_EQ(v["framerate"].get<double>(), 29.97);
    EXPECT_EQ(v["control"], "streamid=1");
    // No "a=fmtp" line follows the second "m=", yet the list is there, since parse creates it with
    // the entry.
    EXPECT_EQ(v["fmtp"], json::array());
}

// Malformed lines never throw: what does not fit the grammar is kept under "invalid" where it
// stood, and numbers that are not numbers stay text, so that readers fail their type checks.
TEST(SdpTransform, BadLinesAreKeptAsInvalid) {
    struct Case {
        const char* text;
        const char* location;  // "session" or "media"
        const char* invalid;
    };
    // The rows break a field count, the net type, the IP version, the type letter, a missing blank
    // or an unknown attribute name. "m=video" expects its text inside the media entry, which is
    // added before the line is checked.
    const Case cases[] = {
        {"c=IN IP4\n", "session", "IN IP4"},
        {"c=OUT IP4 1.2.3.4\n", "session", "OUT IP4 1.2.3.4"},
        {"o=- 0 0 IN IPX 1.2.3.4\n", "session", "- 0 0 IN IPX 1.2.3.4"},
        {"t=0\n", "session", "0"},
        {"x=unknown\n", "session", "unknown"},
        {"m=video\n", "media", "video"},
        {"m=video 1 RTP/AVP 96\na=rtpmap:96\n", "media", "rtpmap:96"},
        {"m=video 1 RTP/AVP 96\na=fmtp:96\n", "media", "fmtp:96"},
        {"m=video 1 RTP/AVP 96\na=ssrc:1 cname:x\n", "media", "ssrc:1 cname:x"},
        {"m=video 1 RTP/AVP 96\na=rtcp:1 IN\n", "media", "rtcp:1 IN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        json s = sdptransform::parse(c.text);
        // The comparison goes through std::string, as comparing the char pointers would compare
        // addresses.
        const json& where = std::string(c.location) == "media" ? s["media"][0] : s;
        // Must be an ASSERT: operator[] for a missing key on a const json is undefined behaviour.
        ASSERT_TRUE(where.contains("invalid"));
        EXPECT_EQ(where["invalid"].back()["value"], c.invalid);
    }

    // "abc", "x" and "fast" stay text in their usual places. The last two lines lack the "x=" form
    // and are skipped.
    json s = sdptransform::parse("m=video abc RTP/AVP 96\na=rtpmap:x H264/fast\nnot a line\n=\n");
    EXPECT_EQ(s["media"][0]["port"], "abc");
    EXPECT_EQ(s["media"][0]["rtp"][0]["payload"], "x");
    EXPECT_EQ(s["media"][0]["rtp"][0]["rate"], "fast");
    // Twenty digits exceed the limit of 18 in number_or_text, so the port stays text rather than
    // being cut to a wrong number.
    EXPECT_EQ(sdptransform::parse("m=video 99999999999999999999 RTP/AVP 96\n")["media"][0]["port"],
              "99999999999999999999");
}

TEST(SdpTransform, EmptyTextGivesAnEmptyMediaList) {
    EXPECT_EQ(sdptransform::parse(""), (json{{"media", json::array()}}));
    // Each line is empty once its '\r' is gone, and is skipped.
    EXPECT_EQ(sdptransform::parse("\r\n\r\n"), (json{{"media", json::array()}}));
}

}  // namespace
