/*
 * Sends real datagrams over loopback between the UDP server and client classes. The server has no
 * peer of its own: it can answer only after a datagram has told it the sender. The other tests
 * cover time-outs, closing, opening again and addresses that cannot be used.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "vornapp/Socket.h"

namespace {

TEST(Socket, ClientAndServerExchangeAndServerAnswersLastSender) {
    ServerUdp server(0, "127.0.0.1");
    ASSERT_EQ(server.open(2, 17), 0);
    ASSERT_NE(server.port(), 0);  // the free port it was given
    ASSERT_EQ(server.setRecvTimeout(1000), 0);
    // The client can be made only now, because the server's port is chosen when it opens with port
    // 0.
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
    // Below 1 accepts both 0 and a negative result as "nothing received".
    EXPECT_LT(server.recvFrom(buffer, sizeof(buffer), from), 1);
    server.close();
    EXPECT_FALSE(server.isOpen());
    EXPECT_LT(server.recvFrom(buffer, sizeof(buffer), from), 1);
    EXPECT_LT(server.send("x", 1), 1);  // no peer known
    // The port is read while the server is closed, so it has to be remembered for the next open.
    uint16_t port = server.port();
    ASSERT_EQ(server.open(2, 17), 0);  // re-opens on the same port
    EXPECT_EQ(server.port(), port);
}

TEST(Socket, CloseWakesAReceiverWithoutTimeout) {
    ServerUdp server(0, "127.0.0.1");
    ASSERT_EQ(server.open(2, 17), 0);
    // Starting at 1 makes the final check fail unless the thread has stored a failed receive.
    ssize_t result = 1;
    std::thread receiver([&] {
        char buffer[8];
        result = server.recv(buffer, sizeof(buffer));
    });
    // Gives the thread time to block in recv, so that close meets a waiting receiver. Without the
    // wake-up, join would never return.
    usleep(100 * 1000);
    server.close();
    receiver.join();
    EXPECT_LT(result, 1);
}

TEST(Socket, BadPeerOrBindAddressFailsToOpen) {
    ClientUdp client("no-such-host.invalid", 1);
    EXPECT_EQ(client.open(2, 17), -1);
    ServerUdp server(0, "not-an-address");
    EXPECT_EQ(server.open(2, 17), -1);
}

}  // namespace
