#include "ServerApiClient.h"

#include <gtest/gtest.h>
#include <restclient-cpp/connection.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PeerProcess.h"

namespace {

// The maker's server on port 80, where the client goes, in a network namespace of the test's own:
// the test's HTTP server with the health check answered 200.
class ServerApiClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the server listens on port 80 in a network namespace of its own";
        ASSERT_EQ(unshare(CLONE_NEWNET), 0) << std::strerror(errno);
        ASSERT_EQ(std::system("ip link set lo up"), 0);
    }

    // Starts the server, in place of the one running; it closes each connection after
    // perConnection answers, or never for "0".
    void startServer(const char* perConnection = "0") {
        server.reset();
        server.emplace(std::vector<std::string>{"/usr/bin/python3", HTTP_PEER, "--port", "80", "--alias",
                                                "/api/pelmo/healthCheck", "/status/200",
                                                "--requests-per-connection", perConnection});
        ASSERT_TRUE(server->waitFor("PORT ").has_value());
    }

    // The connections the running server accepted, besides the one that asks.
    static int accepted() {
        RestClient::Connection probe("http://127.0.0.1");
        probe.SetTimeout(10);
        return std::stoi(probe.get("/connections").body) - 1;
    }

    std::optional<PeerProcess> server;
};

TEST_F(ServerApiClientTest, ChecksGoOverOneConnectionOpenedAgainWhenTheServerClosedIt) {
    startServer();
    ServerApiClient client("http://127.0.0.1/ignored/path");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(client.healthCheck());
    EXPECT_EQ(accepted(), 1);

    // Restarted, and now closing every connection after its answer.
    startServer("1");
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(client.healthCheck());
    EXPECT_EQ(accepted(), 3);

    server.reset();
    try {
        client.healthCheck();
        FAIL() << "no error without a server";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Couldn't connect to host");
    }
}

// The status task and the request handlers check at the same time on the one client.
TEST_F(ServerApiClientTest, ChecksFromSeveralThreadsAtOnceEachGetTheirAnswer) {
    startServer();
    ServerApiClient client("http://127.0.0.1");
    std::atomic<int> healthy{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                if (client.healthCheck())
                    ++healthy;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(healthy.load(), 80);
}

}  // namespace
