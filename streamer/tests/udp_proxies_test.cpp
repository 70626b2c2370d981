/*
 * Exercises two UDP endpoints over real sockets: a client that sends to a given host and port, and
 * a proxy that hands incoming datagrams to a callback and replies to whoever sent last. UdpPeer
 * plays the far end in both cases. The callback stores what arrives in Received, and the test
 * waits there for a datagram before it replies, because the reply address comes from the datagram
 * just taken in.
 */
#include "UdpProxies.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "UdpPeer.h"

namespace {

TEST(RcOverrideClient, SendsEachMessageAsOneDatagramUnchanged) {
    UdpPeer linkClient;
    auto client = createRcOverrideClient("127.0.0.1", linkClient.port());
    // The third message is built with an explicit length, since a plain C string would end at its
    // leading zero byte.
    for (const std::string& message :
         {std::string("short"), std::string(20, '\x01'), std::string("\0\xff\0", 3)}) {
        EXPECT_EQ(client->send(message.data(), message.size()), static_cast<ssize_t>(message.size()));
        EXPECT_EQ(linkClient.receive(), message);
    }
}

TEST(RcOverrideClient, AnUnresolvableHostFailsToOpen) {
    EXPECT_THROW(createRcOverrideClient("no-such-host.invalid", 9), std::runtime_error);
}

// Hands datagrams from the callback to the test in order of arrival. next() returns an empty
// string after three seconds, so a lost datagram fails the comparison instead of hanging the run.
struct Received {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> datagrams;
    std::string next() {
        std::unique_lock<std::mutex> lock(mutex);
        if (!cv.wait_for(lock, std::chrono::seconds(3), [&] { return !datagrams.empty(); }))
            return "";
        std::string d = datagrams.front();
        datagrams.erase(datagrams.begin());
        return d;
    }
};

TEST(TelemetryProxy, PassesDatagramsToTheCallbackAndRepliesToTheLastSender) {
    // Port 0 lets the system pick a free port; the number is read back for the peers to send to.
    TelemetryProxy proxy(0);
    const uint16_t proxyPort = proxy.port();
    Received received;
    proxy.setOnReceive([&](const uint8_t* data, int length) {
        std::lock_guard<std::mutex> lock(received.mutex);
        received.datagrams.emplace_back(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        received.cv.notify_all();
    });
    // Before any datagram the proxy knows no peer and sends nothing.
    EXPECT_EQ(proxy.sendTo("early", 5), -1);
    proxy.start();

    UdpPeer first, second;
    first.sendTo(proxyPort, "frame-1");
    EXPECT_EQ(received.next(), "frame-1");
    EXPECT_EQ(proxy.sendTo("reply-1", 7), 7);
    EXPECT_EQ(first.receive(), "reply-1");

    // The link client's port changed: replies follow the latest sender.
    second.sendTo(proxyPort, "frame-2");
    // Waiting here makes sure that the proxy has seen the second peer; a reply sent sooner could
    // still go to the first.
    EXPECT_EQ(received.next(), "frame-2");
    EXPECT_EQ(proxy.sendTo("reply-2", 7), 7);
    EXPECT_EQ(second.receive(), "reply-2");

    // Longer datagrams are cut to the largest MAVLink 2 frame.
    first.sendTo(proxyPort, std::string(400, 'x'));
    EXPECT_EQ(received.next(), std::string(TelemetryProxy::kBufferSize, 'x'));
    proxy.stop();
}

}  // namespace
