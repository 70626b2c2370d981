/*
 * Checks how SdpSession reads an SDP file and what it keeps when the file changes, vanishes or
 * holds odd bytes. Each test writes the file into a temporary folder, calls reload() and looks at
 * the parsed session, its first video entry and the raw text. The video entry has a life of its
 * own: it survives reloads that bring none.
 */
#include "SdpSession.h"

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

// Audio comes first and a second video entry last, so neither "first media" nor "last video" would
// give port 5004.
const char* kVideoSdp =
    "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=No Name\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
    "m=audio 5002 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/48000/2\r\n"
    "m=video 5004 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
    "m=video 5006 RTP/AVP 98\r\n";

TEST(SdpSession, ReloadFindsTheFirstVideoEntry) {
    TempDir dir;
    SdpSession session(dir.file("camera.sdp", kVideoSdp));
    // Constructing the session does not load the file; reload() does.
    EXPECT_FALSE(session.hasVideo());
    ASSERT_TRUE(session.reload());
    ASSERT_TRUE(session.hasVideo());
    EXPECT_EQ((*session.getVideo())["port"], 5004);
    EXPECT_EQ((*session.getSdp())["connection"]["ip"], "127.0.0.1");
    EXPECT_EQ(session.sdpText(), kVideoSdp);
}

TEST(SdpSession, AFailedOrVideolessReloadKeepsThePreviousVideoEntry) {
    TempDir dir;
    std::string path = dir.file("camera.sdp", kVideoSdp);
    SdpSession session(path);
    ASSERT_TRUE(session.reload());

    dir.file("camera.sdp", "v=0\r\nm=audio 5002 RTP/AVP 97\r\n");
    EXPECT_TRUE(session.reload());
    // The two results now differ in age: the video entry is from the first load, the session with
    // its single audio entry from the second.
    EXPECT_EQ((*session.getVideo())["port"], 5004);
    EXPECT_EQ((*session.getSdp())["media"].size(), 1u);

    std::filesystem::remove(path);
    EXPECT_FALSE(session.reload());
    EXPECT_EQ((*session.getVideo())["port"], 5004);
}

TEST(SdpSession, MissingOrBinaryFilesDoNotThrow) {
    TempDir dir;
    SdpSession missing((dir.path / "absent.sdp").string());
    EXPECT_FALSE(missing.reload());
    EXPECT_FALSE(missing.hasVideo());
    EXPECT_FALSE(missing.getSdp().has_value());

    // Bytes that are not UTF-8 reach the debug dump of the session without throwing.
    SdpSession binary(dir.file("camera.sdp", std::string("v=0\ns=\xff\xfe\x80\nm=video 1 RTP/AVP 96\n")));
    EXPECT_TRUE(binary.reload());
    EXPECT_TRUE(binary.hasVideo());
}

}  // namespace
