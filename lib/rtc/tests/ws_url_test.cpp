/*
 * Feeds parseWsUrl two tables: URLs that must split into exact parts, and strings for which the
 * result must test false.
 */
#include "ws_url.hpp"

#include <gtest/gtest.h>

using rtc::impl::parseWsUrl;

// The rows pin the defaults: port 80 or 443 by scheme, "/" as the target. User info, fragment and
// the brackets of an IPv6 host are dropped, and "?x=1" becomes "/?x=1".
TEST(WsUrl, SplitsSchemeHostPortAndTarget) {
    struct Case {
        const char* url;
        bool tls;
        const char* host;
        const char* port;
        const char* target;
    } cases[] = {
        {"ws://example.org", false, "example.org", "80", "/"},
        {"wss://example.org", true, "example.org", "443", "/"},
        {"ws://127.0.0.1:8081/connect?name=A7&partnerName=GSA7", false, "127.0.0.1", "8081",
         "/connect?name=A7&partnerName=GSA7"},
        {"wss://h:9/p#frag", true, "h", "9", "/p"},
        {"ws://h?x=1", false, "h", "80", "/?x=1"},
        {"ws://[::1]:7000/a", false, "::1", "7000", "/a"},
        {"ws://user:pw@h:1/", false, "h", "1", "/"},
    };
    for (const auto& c : cases) {
        auto u = parseWsUrl(c.url);
        // ASSERT ends the test here, since the lines below dereference u.
        ASSERT_TRUE(u) << c.url;
        EXPECT_EQ(u->tls, c.tls) << c.url;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->target, c.target) << c.url;
    }
}

TEST(WsUrl, RejectsWhatIsNoWebSocketUrl) {
    // Ports 0 and 65536 lie just outside the range 1 to 65535.
    for (const char* url : {"", "http://h/", "ws://", "ws://:80/", "ws://h:0", "ws://h:65536", "ws://h:8x",
                            "ws://[::1", "ws://h h/", "wss://h:123456"}) {
        EXPECT_FALSE(parseWsUrl(url)) << url;
    }
}
