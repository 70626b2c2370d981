/*
 * Checks how an IceServer is built from a STUN or TURN URL. A table pairs good URLs with the
 * fields expected after construction, a second test fills in credentials by hand, and a third
 * lists URLs the constructor must refuse. Each test builds its own objects, so the order in which
 * they run does not matter.
 */
#include <gtest/gtest.h>

#include "rtc/configuration.hpp"

using rtc::IceServer;

TEST(IceServer, ParsesStunAndTurnUrls) {
    struct Case {
        const char* url;
        IceServer::Type type;
        IceServer::RelayType relay;
        const char* host;
        uint16_t port;
        const char* user;
        const char* pass;
    } cases[] = {
        {"stun:stun.example.org", IceServer::Type::Stun, IceServer::RelayType::TurnUdp, "stun.example.org",
         3478, "", ""},
        {"stun:1.2.3.4:19302", IceServer::Type::Stun, IceServer::RelayType::TurnUdp, "1.2.3.4", 19302, "",
         ""},
        {"turn:unit:secret@127.0.0.1:3478", IceServer::Type::Turn, IceServer::RelayType::TurnUdp, "127.0.0.1",
         3478, "unit", "secret"},
        {"turn:h:80?transport=tcp", IceServer::Type::Turn, IceServer::RelayType::TurnTcp, "h", 80, "", ""},
        {"turn:h?transport=udp", IceServer::Type::Turn, IceServer::RelayType::TurnUdp, "h", 3478, "", ""},
        {"turns:h", IceServer::Type::Turn, IceServer::RelayType::TurnTls, "h", 5349, "", ""},
        {"turn:[::1]:3479", IceServer::Type::Turn, IceServer::RelayType::TurnUdp, "::1", 3479, "", ""},
    };
    for (const auto& c : cases) {
        // Rows without a port expect the scheme's default, 3478 for stun and turn and 5349 for
        // turns. The relay type is compared for stun rows too, where TurnUdp is expected.
        IceServer s(c.url);
        EXPECT_EQ(s.type, c.type) << c.url;
        EXPECT_EQ(s.relayType, c.relay) << c.url;
        EXPECT_EQ(s.hostname, c.host) << c.url;
        EXPECT_EQ(s.port, c.port) << c.url;
        EXPECT_EQ(s.username, c.user) << c.url;
        EXPECT_EQ(s.password, c.pass) << c.url;
    }
}

TEST(IceServer, CredentialsSetAfterwardsAsTheStreamerDoes) {
    IceServer s("turn:relay.example.org:3478");
    s.username = "user";
    s.password = "pw";
    EXPECT_EQ(s.type, IceServer::Type::Turn);
    EXPECT_EQ(s.username, "user");
}

TEST(IceServer, RejectsBadUrls) {
    for (const char* url : {"", "stun", "http://h", "stun:", "stun::3478", "stun:h:0", "stun:h:70000",
                            "stun:h:x", "turn:h?transport=sctp", "turn:[::1"}) {
        // Braces matter here: as a statement, IceServer(url) would declare a new variable named
        // url and parse nothing.
        EXPECT_THROW(IceServer{url}, std::invalid_argument) << url;
    }
}
