/*
 * Runs WebSocket clients and servers against each other over loopback, in plain and TLS form.
 * Library callbacks turn what happens into strings in an Events object, and the test thread waits
 * for the strings it expects, so it need not know which thread ran a callback. EchoServer returns
 * messages to their sender and keeps its connections; makeClient prepares a client that the test
 * then opens. Where a peer must misbehave, connectRaw supplies a bare TCP socket. The later tests
 * cover teardown: objects dropped inside their own callbacks, and a server stopped with
 * connections in different states.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "rtc/rtc.hpp"

using namespace std::chrono_literals;

namespace {

// Collects events from callback threads; the test waits on them.
class Events {
  public:
    void add(std::string e) {
        std::lock_guard<std::mutex> lock(m_);
        list_.push_back(std::move(e));
        cv_.notify_all();
    }
    // Searches the whole history, so an event that came before the call counts, and one string can
    // satisfy several waits. A false result after the timeout is also used to show that an event
    // did not happen.
    bool waitFor(const std::string& e, std::chrono::milliseconds t = 5s) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, t, [&] { return std::find(list_.begin(), list_.end(), e) != list_.end(); });
    }
    // Returns how many are kept.
    size_t keep(std::shared_ptr<rtc::WebSocket> ws) {
        std::lock_guard<std::mutex> lock(m_);
        sockets_.push_back(std::move(ws));
        return sockets_.size();
    }
    // Returns a copy, so the caller can walk the sockets without holding the lock; the copy also
    // keeps them alive.
    std::vector<std::shared_ptr<rtc::WebSocket>> kept() {
        std::lock_guard<std::mutex> lock(m_);
        return sockets_;
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(m_);
        return list_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> list_;
    std::vector<std::shared_ptr<rtc::WebSocket>> sockets_;
};

std::string show(const rtc::message_variant& m) {
    if (auto* s = std::get_if<std::string>(&m))
        return "text:" + *s;
    const auto& b = std::get<rtc::binary>(m);
    // Each byte is followed by a comma, so 0, 255 and 7 give bin:0,255,7, with the last comma
    // kept. The prefixes keep a text message such as open apart from the event of that name.
    std::string out = "bin:";
    for (auto x : b)
        out += std::to_string(int(x)) + ",";
    return out;
}

// An echo server that records each connection's path and address. Its callbacks share the
// records, so that a callback that runs after the test has ended touches nothing freed.
struct EchoServer {
    explicit EchoServer(bool tls, std::optional<size_t> maxMessageSize = std::nullopt) {
        rtc::WebSocketServerConfiguration config;
        // Port 0 lets the system pick a free port; tests read the chosen one from port().
        config.port = 0;
        config.enableTls = tls;
        config.bindAddress = "127.0.0.1";
        config.maxMessageSize = maxMessageSize;
        server = std::make_unique<rtc::WebSocketServer>(config);
        // The init-capture copies the shared_ptr; using the member directly would capture this
        // instead.
        server->onClient([events = events](std::shared_ptr<rtc::WebSocket> ws) {
            // A strong pointer in the socket's own callbacks would make it own itself.
            std::weak_ptr<rtc::WebSocket> weak = ws;
            ws->onOpen([events, weak] {
                if (auto ws = weak.lock()) {
                    events->add("server-open " + ws->path().value_or("?"));
                    auto addr = ws->remoteAddress().value_or("");
                    // Only the prefix is compared, because the client's port differs from run to
                    // run.
                    events->add(addr.rfind("127.0.0.1:", 0) == 0 ? "addr-ok" : "addr-bad " + addr);
                }
            });
            ws->onMessage([weak](rtc::message_variant m) {
                if (auto ws = weak.lock())
                    ws->send(std::move(m));
            });
            events->keep(ws);
        });
    }
    std::unique_ptr<rtc::WebSocketServer> server;
    // Ready before the constructor body installs the client callback, although server is declared
    // first, since that body runs after both members are initialised.
    std::shared_ptr<Events> events = std::make_shared<Events>();
};

// The callbacks share the records: they may run after the test that made them has ended.
std::shared_ptr<rtc::WebSocket> makeClient(const std::shared_ptr<Events>& events, bool insecure,
                                           std::optional<size_t> maxMessageSize = std::nullopt) {
    rtc::WebSocketConfiguration config;
    // A wss client of EchoServer needs this set to connect; without it the handshake is refused,
    // as a test below checks.
    config.disableTlsVerification = insecure;
    config.maxMessageSize = maxMessageSize;
    auto ws = std::make_shared<rtc::WebSocket>(config);
    ws->onOpen([events] { events->add("open"); });
    ws->onClosed([events] { events->add("closed"); });
    ws->onError([events](std::string) { events->add("error"); });
    ws->onMessage([events](rtc::message_variant m) { events->add(show(m)); });
    return ws;
}

class WebSocketBothWays : public ::testing::TestWithParam<bool> {};

TEST_P(WebSocketBothWays, TextAndBinaryEchoAndPathReachesServer) {
    bool tls = GetParam();
    EchoServer server(tls);
    auto events = std::make_shared<Events>();
    auto ws = makeClient(events, true);
    std::string url = std::string(tls ? "wss" : "ws") +
                      "://127.0.0.1:" + std::to_string(server.server->port()) +
                      "/connect?name=A7&partnerName=GSA7";
    ws->open(url);
    ASSERT_TRUE(events->waitFor("open"));
    EXPECT_TRUE(ws->isOpen());
    EXPECT_EQ(ws->path(), "/connect?name=A7&partnerName=GSA7");
    ASSERT_TRUE(server.events->waitFor("server-open /connect?name=A7&partnerName=GSA7"));
    EXPECT_TRUE(server.events->waitFor("addr-ok"));

    EXPECT_TRUE(ws->send(std::string("hello")));
    rtc::binary bin{std::byte(0), std::byte(255), std::byte(7)};
    EXPECT_TRUE(ws->send(bin.data(), bin.size()));
    // More than 65535 bytes, the most a 16-bit frame length can express, and it must return as one
    // message.
    std::string big(200000, 'x');
    EXPECT_TRUE(ws->send(big));
    EXPECT_TRUE(events->waitFor("text:hello"));
    EXPECT_TRUE(events->waitFor("bin:0,255,7,"));
    EXPECT_TRUE(events->waitFor("text:" + big));

    ws->close();
    EXPECT_TRUE(events->waitFor("closed"));
    EXPECT_TRUE(ws->isClosed());
    EXPECT_FALSE(ws->send(std::string("late")));
    for (auto& e : events->all())
        EXPECT_NE(e, "error");
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WebSocketBothWays, ::testing::Values(false, true));

TEST(WebSocket, AMessageOverTheLimitClosesTheConnectionOnEitherSide) {
    // With a limit of 1000, the first length sits exactly on it and must pass, and the second
    // exceeds it by one.
    const std::string fits(1000, 'a'), over(1001, 'b');
    struct Case {
        const char* what;
        std::optional<size_t> serverLimit, clientLimit;
        // True only when the client's own limit is broken; a close begun by the server reaches the
        // client without an error.
        bool clientSeesError;
    };
    const Case cases[] = {
        {"the server's limit", 1000, std::nullopt, false},  // the server closes with 1009
        {"the client's limit", std::nullopt, 1000, true},   // the echo is too large for the client
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EchoServer server(false, c.serverLimit);
        auto events = std::make_shared<Events>();
        auto ws = makeClient(events, true, c.clientLimit);
        ws->open("ws://127.0.0.1:" + std::to_string(server.server->port()) + "/");
        ASSERT_TRUE(events->waitFor("open"));
        EXPECT_TRUE(ws->send(fits));
        EXPECT_TRUE(events->waitFor("text:" + fits));
        EXPECT_TRUE(ws->send(over));
        EXPECT_TRUE(events->waitFor("closed"));
        // Checked after closed has arrived, so a short wait is enough for events that should be
        // absent.
        EXPECT_EQ(events->waitFor("error", 100ms), c.clientSeesError);
        EXPECT_FALSE(events->waitFor("text:" + over, 100ms));
    }
}

TEST(WebSocket, VerifiedTlsRejectsSelfSignedServer) {
    EchoServer server(true);
    auto events = std::make_shared<Events>();
    auto ws = makeClient(events, false);
    ws->open("wss://127.0.0.1:" + std::to_string(server.server->port()) + "/");
    EXPECT_TRUE(events->waitFor("error"));
    EXPECT_TRUE(events->waitFor("closed"));
    EXPECT_FALSE(events->waitFor("open", 100ms));
}

TEST(WebSocket, RefusedConnectionReportsErrorThenClosed) {
    auto events = std::make_shared<Events>();
    auto ws = makeClient(events, true);
    ws->open("ws://127.0.0.1:1/");  // nothing listens on port 1
    EXPECT_TRUE(events->waitFor("error"));
    EXPECT_TRUE(events->waitFor("closed"));
    EXPECT_TRUE(ws->isClosed());
}

TEST(WebSocket, BadUrlThrowsAndSecondOpenThrows) {
    rtc::WebSocket ws;
    EXPECT_THROW(ws.open("http://h/"), std::invalid_argument);
    EXPECT_THROW(ws.open(""), std::invalid_argument);
    // The refused URLs above must leave the socket unused, so this first valid open does not
    // throw. The next one throws whether or not this attempt has already failed.
    ws.open("ws://127.0.0.1:1/");
    EXPECT_THROW(ws.open("ws://127.0.0.1:1/"), std::logic_error);
}

TEST(WebSocket, CallbacksSetAfterOpenStillSeeTheEvent) {
    EchoServer server(false);
    auto events = std::make_shared<Events>();
    auto ws = std::make_shared<rtc::WebSocket>();
    ws->open("ws://127.0.0.1:" + std::to_string(server.server->port()) + "/late");
    // The connection is open before any callback exists, so the event can arrive only if setting
    // onOpen delivers it afterwards.
    while (!ws->isOpen())
        std::this_thread::sleep_for(5ms);
    ws->onOpen([events] { events->add("open"); });
    EXPECT_TRUE(events->waitFor("open"));
}

TEST(WebSocket, ClosingAndDroppingFromInsideCallbacksDoesNotHang) {
    EchoServer server(false);
    struct Shared {
        std::mutex m;
        std::shared_ptr<rtc::WebSocket> holder;
        Events events;
    };
    auto shared = std::make_shared<Shared>();
    auto ws = std::make_shared<rtc::WebSocket>();
    shared->holder = ws;
    // Shared owns the socket and the socket owns its callbacks, so a strong capture would close a
    // cycle.
    std::weak_ptr<Shared> weak = shared;
    ws->onOpen([weak] {
        if (auto s = weak.lock()) {
            std::lock_guard<std::mutex> lock(s->m);
            // The echo of this message is what triggers onMessage, which then closes and drops the
            // socket.
            s->holder->send(std::string("x"));
        }
    });
    ws->onMessage([weak](rtc::message_variant) {
        if (auto s = weak.lock()) {
            std::lock_guard<std::mutex> lock(s->m);
            s->holder->close();
            s->holder.reset();  // the last owner goes inside its own callback
        }
    });
    ws->onClosed([weak] {
        // Does not take s->m, which the message callback still holds while it calls close().
        if (auto s = weak.lock())
            s->events.add("closed");
    });
    ws->open("ws://127.0.0.1:" + std::to_string(server.server->port()) + "/");
    ws.reset();
    EXPECT_TRUE(shared->events.waitFor("closed"));
}

// A raw TCP connection to the port on loopback, or -1.
int connectRaw(uint16_t port) {
    // The caller owns the returned descriptor and must close it; on failure it is closed here.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(WebSocketServer, GarbageAndPlainHttpDoNotStopTheServer) {
    EchoServer server(false);
    // Each connection is finished before the next starts. The hex escape ends at 01 because g is
    // not a hex digit.
    for (const char* junk :
         {"\x16\x03\x01garbage\r\n\r\n", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", "\r\n\r\n"}) {
        int fd = connectRaw(server.server->port());
        ASSERT_GE(fd, 0);
        ASSERT_GT(write(fd, junk, strlen(junk)), 0);
        char buf[256];
        // Limits the read below to one second if the server sends nothing and keeps the connection
        // open.
        timeval tv{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        (void)read(fd, buf, sizeof buf);  // the server answers or closes
        close(fd);
    }
    auto events = std::make_shared<Events>();
    auto ws = makeClient(events, true);
    ws->open("ws://127.0.0.1:" + std::to_string(server.server->port()) + "/after");
    EXPECT_TRUE(events->waitFor("open"));
}

// An application holds each connection and its callbacks hold the application's records: a
// reference cycle that only the connection's close breaks. Stopping the server must close every
// connection, whatever its state, and have released their callbacks by the time it returns.
class WebSocketServerStop : public ::testing::TestWithParam<bool> {};

TEST_P(WebSocketServerStop, ClosesEveryConnectionAndReleasesItsCallbacks) {
    rtc::WebSocketServerConfiguration config;
    config.port = 0;
    config.enableTls = GetParam();
    config.bindAddress = "127.0.0.1";
    auto server = std::make_unique<rtc::WebSocketServer>(config);
    auto records = std::make_shared<Events>();
    server->onClient([records](std::shared_ptr<rtc::WebSocket> ws) {
        std::this_thread::sleep_for(100ms);  // a client callback may take its time
        ws->onOpen([records] { records->add("server-open"); });
        ws->onMessage([records](rtc::message_variant) {});
        // keep returns the new count, so each connection yields its own string, and the test can
        // wait for the second without matching the first.
        records->add("accepted " + std::to_string(records->keep(ws)));
    });
    const uint16_t port = server->port();

    // One that fails at once, one that never sends a byte, one open.
    int failing = connectRaw(port);
    ASSERT_GE(failing, 0);
    const char request[] = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";  // neither TLS nor an upgrade
    ASSERT_GT(write(failing, request, sizeof request - 1), 0);
    ASSERT_TRUE(records->waitFor("accepted 1"));
    int silent = connectRaw(port);
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(records->waitFor("accepted 2"));
    auto events = std::make_shared<Events>();
    auto client = makeClient(events, true);
    client->open(std::string(GetParam() ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_TRUE(events->waitFor("open"));
    // The client's open does not imply the server's, so both are awaited before stopping.
    ASSERT_TRUE(records->waitFor("server-open"));

    server->stop();
    // The records keep the sockets alive past stop(), so their state can still be read.
    auto connections = records->kept();
    ASSERT_EQ(connections.size(), 3u);
    for (auto& ws : connections)
        EXPECT_TRUE(ws->isClosed());
    connections.clear();
    int late = connectRaw(port);
    EXPECT_EQ(late, -1) << "a stopped server still listens";
    if (late >= 0)
        close(late);
    server.reset();  // its own client callback holds the records too
    // The records still own the three sockets, so a count of 1 means that their callbacks were
    // released, not that the sockets were destroyed.
    EXPECT_EQ(records.use_count(), 1) << "callbacks of the server's connections are still held";
    EXPECT_TRUE(events->waitFor("closed"));
    for (auto& e : events->all())
        EXPECT_NE(e, "error");  // the open client got a closing handshake
    // Held open until now, so that neither connection ended because its peer hung up.
    close(failing);
    close(silent);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, WebSocketServerStop, ::testing::Values(false, true));

TEST(WebSocketServer, BindFailureThrows) {
    EchoServer first(false);
    rtc::WebSocketServerConfiguration config;
    config.port = first.server->port();
    config.bindAddress = "127.0.0.1";
    // SO_REUSEADDR does not allow two listeners on one port.
    EXPECT_THROW(rtc::WebSocketServer{config}, std::runtime_error);
}

}  // namespace
