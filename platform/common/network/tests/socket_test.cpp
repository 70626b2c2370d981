#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "network/Socket.h"

namespace {

TEST(Socket, ClientAndServerExchangeAndServerAnswersLastSender) {
    ServerUdp server(0, "127.0.0.1");
    ASSERT_EQ(server.open(2, 17), 0);
    ASSERT_NE(server.port(), 0);  // the free port it was given
    ASSERT_EQ(server.setRecvTimeout(1000), 0);
    ClientUdp client("127.0.0.1", server.port());
    ASSERT_EQ(client.open(2, 0), 0);
    ASSERT_EQ(client.setRecvTimeout(1000), 0);

    ASSERT_EQ(client.send("ping", 4), 4);
    char buffer[16] = {};
    ASSERT_EQ(server.recv(buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    ASSERT_EQ(server.send("pong", 4), 4);
    ASSERT_EQ(client.recv(buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");
}

TEST(Socket, ReceiveTimesOutAndFailsWhenClosed) {
    ServerUdp server(0, "127.0.0.1");
    EXPECT_EQ(server.setRecvTimeout(100), -1);  // not open yet
    ASSERT_EQ(server.open(2, 17), 0);
    ASSERT_EQ(server.setRecvTimeout(100), 0);
    char buffer[8];
    sockaddr_in from{};
    EXPECT_LT(server.recvFrom(buffer, sizeof(buffer), from), 1);
    server.close();
    EXPECT_FALSE(server.isOpen());
    EXPECT_LT(server.recvFrom(buffer, sizeof(buffer), from), 1);
    EXPECT_LT(server.send("x", 1), 1);  // no peer known
    uint16_t port = server.port();
    ASSERT_EQ(server.open(2, 17), 0);  // re-opens on the same port
    EXPECT_EQ(server.port(), port);
}

TEST(Socket, CloseWakesAReceiverWithoutTimeout) {
    ServerUdp server(0, "127.0.0.1");
    ASSERT_EQ(server.open(2, 17), 0);
    ssize_t result = 1;
    std::thread receiver([&] {
        char buffer[8];
        result = server.recv(buffer, sizeof(buffer));
    });
    usleep(100 * 1000);
    server.close();
    receiver.join();
    EXPECT_LT(result, 1);
}

// Every buffer of a batch is a datagram of its own, in order, also past one system call's worth;
// a server socket answers its last sender, and without one, or closed, a socket sends nothing.
TEST(Socket, BatchSendsEachBufferAsOneDatagram) {
    ServerUdp server(0, "127.0.0.1");
    ASSERT_EQ(server.open(2, 17), 0);
    ASSERT_EQ(server.setRecvTimeout(1000), 0);
    ClientUdp client("127.0.0.1", server.port());
    ASSERT_EQ(client.open(2, 0), 0);
    ASSERT_EQ(client.setRecvTimeout(1000), 0);

    std::vector<std::string> texts;
    for (int i = 0; i < 150; ++i)
        texts.push_back("datagram " + std::to_string(i));
    std::vector<iovec> batch;
    for (auto& t : texts)
        batch.push_back({t.data(), t.size()});
    ASSERT_EQ(client.sendBatch(batch.data(), unsigned(batch.size())), 150);
    char buffer[64];
    for (const auto& t : texts) {
        ssize_t n = server.recv(buffer, sizeof buffer);
        ASSERT_EQ(std::string(buffer, size_t(std::max<ssize_t>(n, 0))), t);
    }

    ASSERT_EQ(server.sendBatch(batch.data(), 2), 2);  // to the client, the last sender
    for (int i = 0; i < 2; ++i) {
        ssize_t n = client.recv(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(n, 0))), texts[i]);
    }
    // A datagram too large for UDP fails alone; the ones after it still go.
    std::string huge(70000, 'x');
    iovec withHuge[] = {batch[0], {huge.data(), huge.size()}, batch[1]};
    EXPECT_EQ(client.sendBatch(withHuge, 3), 2);
    for (int i = 0; i < 2; ++i) {
        ssize_t n = server.recv(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, size_t(std::max<ssize_t>(n, 0))), texts[i]);
    }

    ServerUdp unanswered(0, "127.0.0.1");
    ASSERT_EQ(unanswered.open(2, 17), 0);
    EXPECT_EQ(unanswered.sendBatch(batch.data(), 2), -1);
    client.close();
    EXPECT_EQ(client.sendBatch(batch.data(), 2), -1);
}

TEST(Socket, BadPeerOrBindAddressFailsToOpen) {
    ClientUdp client("no-such-host.invalid", 1);
    EXPECT_EQ(client.open(2, 17), -1);
    ServerUdp server(0, "not-an-address");
    EXPECT_EQ(server.open(2, 17), -1);
}

}  // namespace
