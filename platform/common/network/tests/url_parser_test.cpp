#include <gtest/gtest.h>

#include "network/URLParser.h"

namespace {

struct Case {
    const char* text;
    bool ok;
    const char* scheme;
    const char* host;
    int port;
    const char* path;
};

TEST(URLParser, Table) {
    const Case cases[] = {
        {"rtsp://127.0.0.1:8554/usb/0", true, "rtsp", "127.0.0.1", 8554, "/usb/0"},
        {"rtsp://camera/usb/0", true, "rtsp", "camera", 554, "/usb/0"},
        {"wss://sig.example.lan/connect?token=x", true, "wss", "sig.example.lan", 443, "/connect?token=x"},
        {"WS://Host:80", true, "ws", "Host", 80, "/"},
        {"https://server.lan?x=1", true, "https", "server.lan", 443, "/?x=1"},
        {"udp://[::1]:14550", true, "udp", "::1", 14550, "/"},
        {"http://user:pw@host:8080/a", true, "http", "host", 8080, "/a"},
        {"stun:stun.lan:3478", false, "", "", 0, ""},
        {"rtsp://host:0/x", false, "", "", 0, ""},
        {"rtsp://host:65536/x", false, "", "", 0, ""},
        {"rtsp://host:12a/x", false, "", "", 0, ""},
        {"rtsp://host:/x", false, "", "", 0, ""},
        {"rtsp:///x", false, "", "", 0, ""},
        {"://host", false, "", "", 0, ""},
        {"", false, "", "", 0, ""},
        {"rtsp://ho st/x", false, "", "", 0, ""},
    };
    for (const auto& c : cases) {
        auto url = URLParser::parse_url(c.text);
        ASSERT_EQ(url.has_value(), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->path, c.path) << c.text;
    }
}

}  // namespace
