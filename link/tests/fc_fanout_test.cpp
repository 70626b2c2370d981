// The fan-out of flight-controller messages to UDP peers on loopback: each frame one datagram to
// each peer, unchanged and in order, batches of any size, peers that have gone skipped.
#include "FcFanout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Up to count datagrams that arrive on the socket, each within its receive time-out.
std::vector<std::string> datagrams(Socket& sock, size_t count) {
    std::vector<std::string> got;
    char buffer[512];
    for (size_t i = 0; i < count; ++i) {
        ssize_t n = sock.recv(buffer, sizeof buffer);
        if (n < 1)
            break;
        got.emplace_back(buffer, size_t(n));
    }
    return got;
}

std::string frame_of(const mavlink_message_t& msg) {
    uint8_t b[MAVLINK_MAX_PACKET_LEN];
    return std::string(reinterpret_cast<char*>(b), mavlink_msg_to_send_buffer(b, &msg));
}

// More frames than one batch holds, of changing sizes, to the link server and the proxy (fixed
// peers) and a local peer (known from the datagram it sent); a fourth socket has gone.
TEST(FcFanout, EachFrameIsOneDatagramToEveryPeer) {
    auto server = std::make_shared<ServerUdp>(0, "127.0.0.1");
    auto proxy = std::make_shared<ServerUdp>(0, "127.0.0.1");
    auto toLocal = std::make_shared<ServerUdp>(0, "127.0.0.1");
    for (auto& s : {server, proxy, toLocal})
        ASSERT_EQ(s->open(2, 0), 0);
    auto toServer = std::make_shared<ClientUdp>("127.0.0.1", server->port());
    auto toProxy = std::make_shared<ClientUdp>("127.0.0.1", proxy->port());
    auto local = std::make_shared<ClientUdp>("127.0.0.1", toLocal->port());
    for (auto& s : {toServer, toProxy, local})
        ASSERT_EQ(s->open(2, 0), 0);
    const std::vector<Socket*> receivers = {server.get(), proxy.get(), local.get()};
    for (Socket* s : receivers)
        ASSERT_EQ(s->setRecvTimeout(1000), 0);
    ASSERT_EQ(toLocal->setRecvTimeout(1000), 0);
    ASSERT_EQ(local->send("hello", 5), 5);
    char hello[8];
    ASSERT_EQ(toLocal->recv(hello, sizeof hello), 5);
    std::weak_ptr<Socket> gone = std::make_shared<ClientUdp>("127.0.0.1", server->port());

    RxTxCounter counter;
    FcFanout fanout({toServer, gone, toProxy, toLocal}, counter);
    FcFanout::Batch batch;
    std::vector<std::string> sent;
    for (int i = 0; i < 150; ++i) {
        mavlink_statustext_t st{};
        std::memset(st.text, 'a' + i % 26, size_t(1 + i % 50));  // 1 to 50 letters
        mavlink_message_t msg;
        mavlink_msg_statustext_encode(1, 1, uint8_t(i), &msg, &st);
        fanout.add(batch, msg);
        sent.push_back(frame_of(msg));
    }
    fanout.send(batch);
    EXPECT_TRUE(batch.empty());
    for (Socket* peer : receivers)
        EXPECT_EQ(datagrams(*peer, sent.size()), sent);
    EXPECT_EQ(counter.tx(), 3 * sent.size());  // one send event per datagram and peer

    fanout.send(batch);  // an empty batch sends nothing
    ASSERT_EQ(server->setRecvTimeout(100), 0);
    EXPECT_TRUE(datagrams(*server, 1).empty());
}

}  // namespace
