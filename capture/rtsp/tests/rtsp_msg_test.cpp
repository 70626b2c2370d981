// RTSP message parser and builder: frame sizes, parsed requests and built responses.
#include <gtest/gtest.h>

#include <string>

#include "rtsp_msg.h"

namespace {

// Passes the length explicitly, so the result rests on the bytes counted and not on a terminator.
// The cases below read the result as 0 for "wait for more", -1 for "refuse", and otherwise the
// size of the first whole frame.
int frame_size(const std::string& s) {
    return rtsp_msg_frame_size(s.data(), (int)s.size());
}

// Parses a whole text (NUL-terminated, as the server's buffer is).
int parse(rtsp_msg_s* msg, const std::string& s) {
    // The length leaves out the NUL that c_str() puts behind the text, so a message parsed to its
    // end returns text.size(). A message that cannot be parsed returns -1.
    return rtsp_msg_parse_from_array(msg, s.c_str(), (int)s.size());
}

// Takes n bytes from the buffer instead of reading up to a NUL, so a wrong count shows up in the
// comparison. A negative count becomes "<error>", which matches none of the expected texts.
std::string build(const rtsp_msg_s* msg) {
    char buf[2048];
    int n = rtsp_msg_build_to_array(msg, buf, sizeof(buf));
    return n < 0 ? std::string("<error>") : std::string(buf, (size_t)n);
}

// 45 bytes with its line end. It has no header and no empty line, so a case adds its own headers
// and closes the block itself.
const std::string kHead = "OPTIONS rtsp://10.0.0.1:8554/usb/0 RTSP/1.0\r\n";

// Tests both sides of the limits: 256 bytes without a line end wait and 257 are refused, and an
// unfinished header block may reach 1024 bytes but not 1025. For the last case the size is 45 for
// the request line, 19 for the header, 2 for the empty line and 4 for the body, 70 in all, so
// EXTRA stays behind for the next frame.
TEST(RtspMsgFrameSize, WaitsOrRefusesByTheLimits) {
    struct Case {
        std::string text;
        int expected;
    } cases[] = {
        {std::string(256, 'A'), 0},   // no line end yet
        {std::string(257, 'A'), -1},  // a first line longer than 256
        {kHead + "CSeq: 1\r\n", 0},   // headers without the empty line
        {kHead + std::string(1024 - kHead.size(), 'x'), 0},
        {kHead + std::string(1025 - kHead.size(), 'x'), -1},
        {kHead + "X: " + std::string(1024, 'x') + "\r\n\r\n", -1},  // a header block past the limit
        {kHead + "CSeq: 1\r\n\r\n", (int)(kHead.size() + 11)},
        {kHead + "Content-Length: abc\r\n\r\n", -1},   // not a number
        {kHead + "Content-Length: -5\r\n\r\n", -1},    // negative
        {kHead + "Content-Length: 2000\r\n\r\n", -1},  // can never fit beside the headers
        {kHead + "Content-Length: 4\r\n\r\nab", 0},    // body not there yet
        {kHead + "Content-Length: 4\r\n\r\nabcdEXTRA", (int)(kHead.size() + 25)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame_size(c.text), c.expected) << c.text.substr(0, 80);
}

TEST(RtspMsgParse, InterleavedFrameWaitsForHeaderAndPayload) {
    // The explicit 4 is needed because the header contains NULs. Its last two bytes are the
    // payload length, high byte first: 0x0010 is 16, so the whole frame is 4 + 16 = 20 bytes.
    std::string frame = std::string("$\x00\x00\x10", 4) + std::string(16, 'p');
    rtsp_msg_s msg;
    // 1 and 3 cut the header, 4 has the header but no payload, and 19 is one byte short. A result
    // of 0 tells the caller to keep the bytes and try again.
    for (int len : {1, 3, 4, 19})
        EXPECT_EQ(rtsp_msg_parse_from_array(&msg, frame.data(), len), 0) << len;
    ASSERT_EQ(rtsp_msg_parse_from_array(&msg, frame.data(), 20), 20);
    EXPECT_EQ(msg.type, (uint32_t)RTSP_MSG_TYPE_INTERLEAVED);
    EXPECT_EQ(msg.hdrs.interline.channel, 0);
    EXPECT_EQ(msg.hdrs.interline.length, 16);
    // The payload is raw bytes, so the length is given here instead of relying on a terminator.
    EXPECT_EQ(std::string((char*)msg.body, 16), std::string(16, 'p'));
    rtsp_msg_free(&msg);
}

TEST(RtspMsgParse, RequestWithHeaders) {
    std::string text =
        "SETUP rtsp://10.0.0.1:8554/usb/0/track1 RTSP/1.0\r\n"
        "CSeq: 3\r\n"
        "Session: 12345678;timeout=60\r\n"
        "Transport: RTP/AVP/UDP;unicast;client_port=5000-5001\r\n"
        "Accept: application/sdp, application/rtsl\r\n"
        "User-Agent: test agent 1.0\r\n"
        "X-Unknown: skipped\r\n"
        "Content-Type: application/sdp\r\n"
        "Content-Length: 3\r\n"
        "\r\nabc";
    rtsp_msg_s msg;
    // The return value counts the body too, which is how a caller knows where the next message
    // starts.
    ASSERT_EQ(parse(&msg, text), (int)text.size());
    EXPECT_EQ(msg.type, (uint32_t)RTSP_MSG_TYPE_REQUEST);
    EXPECT_EQ(msg.hdrs.reqline.method, (uint32_t)RTSP_MSG_METHOD_SETUP);
    EXPECT_STREQ(msg.hdrs.reqline.uri.ipaddr, "10.0.0.1");
    EXPECT_EQ(msg.hdrs.reqline.uri.port, 8554);
    EXPECT_STREQ(msg.hdrs.reqline.uri.abspath, "/usb/0/track1");
    uint32_t v = 0;
    EXPECT_EQ(rtsp_msg_get_cseq(&msg, &v), 0);
    EXPECT_EQ(v, 3u);
    EXPECT_EQ(rtsp_msg_get_session(&msg, &v), 0);
    // The session text is read as hexadecimal, and ";timeout=60" behind it is not part of the
    // number.
    EXPECT_EQ(v, 0x12345678u);
    ASSERT_NE(msg.transport, nullptr);
    // "RTP/AVP/UDP" and the shorter "RTP/AVP" give the same type.
    EXPECT_EQ(msg.transport->type, (uint32_t)RTSP_MSG_TRANSPORT_TYPE_RTP_AVP);
    EXPECT_EQ(msg.transport->flags,
              (uint32_t)(RTSP_MSG_TRANSPORT_FLAG_UNICAST | RTSP_MSG_TRANSPORT_FLAG_CLIENT_PORT));
    // The field holds the first port of the pair 5000-5001.
    EXPECT_EQ(msg.transport->client_port, 5000);
    EXPECT_EQ(rtsp_msg_get_accept(&msg, &v), 0);
    // Accept is a bit mask with one bit per content type, so the two types listed give 1 + 2 = 3.
    EXPECT_EQ(v, 3u);
    char agent[64];
    EXPECT_EQ(rtsp_msg_get_user_agent(&msg, agent, sizeof(agent)), 0);
    EXPECT_STREQ(agent, "test agent 1.0");
    ASSERT_NE(msg.body, nullptr);
    EXPECT_EQ(std::string((char*)msg.body, 3), "abc");
    rtsp_msg_free(&msg);
}

TEST(RtspMsgParse, TransportForms) {
    struct Case {
        const char* line;
        uint32_t type;
        uint32_t flags;
        // The first channel of the pair, or -1 where the line names none and the field is not to
        // be checked.
        int interleaved;
    } cases[] = {
        {"RTP/AVP/TCP;unicast;interleaved=0-1", 1,
         RTSP_MSG_TRANSPORT_FLAG_UNICAST | RTSP_MSG_TRANSPORT_FLAG_INTERLEAVED, 0},
        {"RTP/AVP/TCP;interleaved=2-3;ssrc=DEADBEEF", 1,
         RTSP_MSG_TRANSPORT_FLAG_SSRC | RTSP_MSG_TRANSPORT_FLAG_INTERLEAVED, 2},
        {"RTP/AVP;multicast", 0, RTSP_MSG_TRANSPORT_FLAG_MULTICAST, -1},
    };
    for (const Case& c : cases) {
        rtsp_msg_s msg;
        std::string text = kHead + "CSeq: 1\r\nTransport: " + c.line + "\r\n\r\n";
        // A failed parse must end the test here, because the next lines go through msg.transport.
        ASSERT_GT(parse(&msg, text), 0) << c.line;
        EXPECT_EQ(msg.transport->type, c.type) << c.line;
        EXPECT_EQ(msg.transport->flags, c.flags) << c.line;
        if (c.interleaved >= 0) {
            EXPECT_EQ(msg.transport->interleaved, c.interleaved) << c.line;
        }
        rtsp_msg_free(&msg);
    }
}

TEST(RtspMsgParse, InvalidMessagesFail) {
    const char* cases[] = {
        "options rtsp://h/usb/0 RTSP/1.0\r\nCSeq: 1\r\n\r\n",         // method in lower case
        "OPTIONS rtsp://h/usb/0 RTSP/2.0\r\nCSeq: 1\r\n\r\n",         // other version
        "OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n",                      // no scheme
        "OPTIONS rtsp://h:port/usb/0 RTSP/1.0\r\nCSeq: 1\r\n\r\n",    // port not a number
        "OPTIONS rtsp://h/usb/0 RTSP/1.0\r\nTransport: UDP\r\n\r\n",  // no RTP/AVP
        "OPTIONS rtsp://h/usb/0 RTSP/1.0\r\nContent-Type: text/parameters\r\n\r\n",
        "OPTIONS rtsp://h/usb/0 RTSP/1.0\r\nCSeq: x\r\n\r\n",
        "HELLO\r\n\r\n",
    };
    for (const char* text : cases) {
        rtsp_msg_s msg;
        EXPECT_EQ(parse(&msg, text), -1) << text;
        // The struct goes in uninitialised, so this holds only if the parser sets its pointers
        // even when it fails. The rtsp_msg_free below needs that as well.
        EXPECT_EQ(msg.cseq, nullptr) << text;  // nothing half-parsed is left
        rtsp_msg_free(&msg);
    }
}

// Content-Length headers that disagree: the frame ends by the last one, the parser reads only the
// first form. The message built back holds the body that was there, never bytes past it.
TEST(RtspMsgParse, DisagreeingContentLengthsKeepTheBodyHeld) {
    // The frame ends after the 3 body bytes, while the header the parser reads says 200. The
    // length kept must come down to 3, or building the message back would copy 197 bytes that were
    // not received.
    std::string text = kHead + "Content-Length: 200\r\nContent-Length:3\r\n\r\nabc";
    rtsp_msg_s msg;
    ASSERT_EQ(parse(&msg, text), (int)text.size());
    ASSERT_NE(msg.content_length, nullptr);
    EXPECT_EQ(msg.content_length->length, 3u);
    std::string out = build(&msg);
    EXPECT_EQ(out.substr(out.size() - 3), "abc");
    rtsp_msg_free(&msg);
}

TEST(RtspMsgParse, NulInsideHeaderBlockFails) {
    // Without the count of 12 the string would end at the NUL. The parser is told 45 + 12 = 57
    // bytes, but string functions would stop after 52, so the two views of the text disagree and
    // the message is refused.
    std::string text = kHead + std::string("CSeq: 1\0\r\n\r\n", 12);
    rtsp_msg_s msg;
    EXPECT_EQ(rtsp_msg_parse_from_array(&msg, text.c_str(), (int)text.size()), -1);
    rtsp_msg_free(&msg);
}

TEST(RtspMsgParse, UriForms) {
    struct Case {
        const char* text;
        // The parser's result reduced to 1 for above zero and -1 for the rest. A URI without a
        // port gives port 0, and one without a path gives an empty path.
        int ret_sign;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"rtsp://10.0.0.1:8554/usb/0", 1, "10.0.0.1", 8554, "/usb/0"},
        {"rtsp://10.0.0.1", 1, "10.0.0.1", 0, ""},
        {"rtspu://h/a/b", 1, "h", 0, "/a/b"},
        {"rtsp://h:x/a", -1, "", 0, ""},
        {"http://h/a", -1, "", 0, ""},
        {"rtsp:/h/a", -1, "", 0, ""},
    };
    for (const Case& c : cases) {
        rtsp_msg_uri_s uri{};
        int ret = rtsp_msg_parse_uri(c.text, &uri);
        EXPECT_EQ(ret > 0 ? 1 : -1, c.ret_sign) << c.text;
        if (ret <= 0)
            continue;
        EXPECT_STREQ(uri.ipaddr, c.host) << c.text;
        EXPECT_EQ(uri.port, c.port) << c.text;
        EXPECT_STREQ(uri.abspath, c.path) << c.text;
    }
    // Long hosts and paths are cut to their fields.
    std::string long_uri = "rtsp://" + std::string(100, 'h') + "/" + std::string(100, 'p');
    rtsp_msg_uri_s uri{};
    EXPECT_GT(rtsp_msg_parse_uri(long_uri.c_str(), &uri), 0);
    // Cutting is not an error. The host keeps 31 characters and the path 63, its slash and 62
    // letters, which with the NUL fills 32 and 64 bytes.
    EXPECT_EQ(strlen(uri.ipaddr), 31u);
    EXPECT_EQ(strlen(uri.abspath), 63u);
}

TEST(RtspMsgBuild, ResponsesAndRequests) {
    rtsp_msg_s msg;
    rtsp_msg_init(&msg);
    rtsp_msg_set_response(&msg, 454);
    rtsp_msg_set_cseq(&msg, 7);
    EXPECT_EQ(build(&msg), "RTSP/1.0 454 Session Not Found\r\nCSeq: 7\r\n\r\n");
    // Setting a new response on the same message replaces the status line and keeps CSeq 7. A
    // status without a text of its own, such as 299, still gets a reason phrase.
    rtsp_msg_set_response(&msg, 299);
    EXPECT_EQ(build(&msg), "RTSP/1.0 299 Option not support\r\nCSeq: 7\r\n\r\n");

    rtsp_msg_set_response(&msg, 200);
    // 0x6F has bits 0 to 3, 5 and 6 set, one for each of the six methods in the Public line below.
    rtsp_msg_set_public(&msg, 0x6F);
    // With -1 as the server port, no server_port is written. The client port 5000 comes out as the
    // pair 5000-5001.
    rtsp_msg_set_transport_udp(&msg, 0x22345678, 5000, -1);
    rtsp_msg_set_session(&msg, 0x12345678);
    rtsp_msg_set_date(&msg, "Mon Dec 21 10:00:00 2026");
    rtsp_msg_set_server(&msg, NULL);
    // The builder fixes the header order, not the order of the set calls: Public was set first
    // here and comes after Transport. The NULL server name gives the default one.
    EXPECT_EQ(build(&msg),
              "RTSP/1.0 200 OK\r\nCSeq: 7\r\nDate: Mon Dec 21 10:00:00 2026\r\nSession: 12345678\r\n"
              "Transport: RTP/AVP;ssrc=22345678;unicast;client_port=5000-5001\r\n"
              "Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN\r\nServer: rtsp_msg_server\r\n\r\n");
    rtsp_msg_free(&msg);

    // The message is used again after rtsp_msg_free without a new rtsp_msg_init. The request
    // setter takes no port, so that is written into the URI directly.
    rtsp_msg_set_request(&msg, RTSP_MSG_METHOD_DESCRIBE, "10.0.0.1", "/usb/0");
    msg.hdrs.reqline.uri.port = 8554;
    rtsp_msg_set_cseq(&msg, 2);
    rtsp_msg_set_accept(&msg, 1u << RTSP_MSG_CONTENT_TYPE_SDP);
    EXPECT_EQ(build(&msg),
              "DESCRIBE rtsp://10.0.0.1:8554/usb/0 RTSP/1.0\r\nCSeq: 2\r\nAccept: application/sdp\r\n\r\n");
    rtsp_msg_free(&msg);
}

TEST(RtspMsgBuild, ParsesBackWhatItBuilds) {
    rtsp_msg_s msg;
    rtsp_msg_init(&msg);
    rtsp_msg_set_response(&msg, 200);
    rtsp_msg_set_cseq(&msg, 9);
    rtsp_msg_set_transport_tcp(&msg, 0xABCDEF01, 0);
    rtsp_msg_set_content_type(&msg, RTSP_MSG_CONTENT_TYPE_SDP);
    rtsp_msg_set_content_length(&msg, 4);
    // The body is an rtsp_mem_dup copy, not the literal, since the message later goes through
    // rtsp_msg_free. Its size must agree with the Content-Length set above, by which the parser
    // finds the end.
    msg.body = rtsp_mem_dup("v=0\n", 4);
    std::string text = build(&msg);
    rtsp_msg_free(&msg);

    ASSERT_EQ(parse(&msg, text), (int)text.size());
    EXPECT_EQ(msg.type, (uint32_t)RTSP_MSG_TYPE_RESPONSE);
    EXPECT_EQ(msg.hdrs.resline.status, 200u);
    EXPECT_EQ(msg.transport->type, (uint32_t)RTSP_MSG_TRANSPORT_TYPE_RTP_AVP_TCP);
    // The top bit is set, so this value would not survive being read as a signed 32-bit number.
    EXPECT_EQ(msg.transport->ssrc, 0xABCDEF01u);
    EXPECT_EQ(std::string((char*)msg.body, 4), "v=0\n");
    rtsp_msg_free(&msg);
}

TEST(RtspMsgBuild, StopsAtTheBufferSize) {
    rtsp_msg_s msg;
    rtsp_msg_init(&msg);
    rtsp_msg_set_response(&msg, 200);
    rtsp_msg_set_cseq(&msg, 1);
    rtsp_msg_set_server(&msg, std::string(63, 's').c_str());
    // Eight bytes more than the builder is told about, so that a write past the end lands on a
    // 'Z'. The full response would take 101 bytes.
    char buf[40];
    memset(buf, 'Z', sizeof(buf));
    int n = rtsp_msg_build_to_array(&msg, buf, 32);
    EXPECT_LE(n, 31);
    EXPECT_EQ(buf[32], 'Z');  // nothing past the given size
    msg.type = RTSP_MSG_TYPE_INTERLEAVED;
    // An interleaved frame starts with a 4-byte header, which 3 bytes cannot hold.
    EXPECT_EQ(rtsp_msg_build_to_array(&msg, buf, 3), -1);
    rtsp_msg_free(&msg);
}

TEST(RtspMsgTables, LookupsAndSessionIds) {
    // Lookup matches the start of the text, so parameters behind the name do no harm. "RTP/AVP"
    // also starts this text, yet the more exact entry has to win.
    EXPECT_EQ(rtsp_msg_str2int(rtsp_msg_transport_type_tbl, 3, "RTP/AVP/TCP;x"),
              RTSP_MSG_TRANSPORT_TYPE_RTP_AVP_TCP);
    EXPECT_EQ(rtsp_msg_str2int(rtsp_msg_transport_type_tbl, 3, "RTP/AVP/UDP"),
              RTSP_MSG_TRANSPORT_TYPE_RTP_AVP);
    // The table has one entry more than there are methods, and an unknown name gives
    // RTSP_MSG_METHOD_BUTT. The other way round, an unknown number gives an empty string and not a
    // null pointer.
    EXPECT_EQ(rtsp_msg_str2int(rtsp_msg_method_tbl, RTSP_MSG_METHOD_BUTT + 1, "FOO"), RTSP_MSG_METHOD_BUTT);
    EXPECT_STREQ(rtsp_msg_int2str(rtsp_msg_method_tbl, RTSP_MSG_METHOD_BUTT + 1, 99), "");
    uint32_t first = rtsp_msg_gen_session_id();
    // The counter belongs to the process, so this holds only while nothing has drawn a session id
    // before this test.
    EXPECT_EQ(first, 0x12345678u);
    EXPECT_EQ(rtsp_msg_gen_session_id(), first + 1);
}

}  // namespace
