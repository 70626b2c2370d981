/*
 * Runs guarded handlers inside a real civetweb server and looks at what an HTTP client receives
 * when they throw. The fixture starts a server for the test, registers three handlers that fail in
 * different ways and reads back the port for the requests.
 */
#include <civetweb.h>
#include <gtest/gtest.h>
#include <restclient-cpp/connection.h>

#include <stdexcept>
#include <string>

#include "Http.h"
#include "RouteGuard.h"

namespace {

int throws_at_once(mg_connection*, void*) {
    throw std::runtime_error("store unreadable");
}

// An int is not a std::exception, so it has no what() and the guard must answer with a fixed text.
int throws_a_non_exception(mg_connection*, void*) {
    throw 42;
}

int throws_after_answering(mg_connection* conn, void*) {
    // The full answer goes out before the throw, so a second one from the guard would corrupt the
    // response.
    send_json(conn, 200, nlohmann::json{{"done", true}});
    throw std::logic_error("late failure");
}

// A civetweb server on a free loopback port with the guarded handlers.
class Guarded : public ::testing::Test {
  protected:
    void SetUp() override {
        // Port 0 lets the system choose a free port; mg_get_server_ports then tells which one it
        // was.
        const char* options[] = {"listening_ports", "127.0.0.1:0", "num_threads", "2", nullptr};
        mg_callbacks callbacks{};
        ctx = mg_start(&callbacks, nullptr, options);
        ASSERT_NE(ctx, nullptr);
        mg_set_request_handler(ctx, "/now", guarded<throws_at_once>, nullptr);
        mg_set_request_handler(ctx, "/other", guarded<throws_a_non_exception>, nullptr);
        mg_set_request_handler(ctx, "/late", guarded<throws_after_answering>, nullptr);
        mg_server_port port{};
        ASSERT_EQ(mg_get_server_ports(ctx, 1, &port), 1);
        base = "http://127.0.0.1:" + std::to_string(port.port);
    }
    void TearDown() override {
        // TearDown also runs after a failed assertion in SetUp, when there may be no server to
        // stop.
        if (ctx != nullptr)
            mg_stop(ctx);
    }
    RestClient::Response get(const std::string& path) {
        RestClient::Connection connection(base);
        // Turns a handler that never answers into a failed test after 10 seconds instead of a
        // hang.
        connection.SetTimeout(10);
        return connection.get(path);
    }
    mg_context* ctx = nullptr;
    std::string base;
};

TEST_F(Guarded, AnEscapingExceptionAnswers500WithItsTextAndTheServerGoesOn) {
    const struct {
        const char* path;
        int code;
        const char* body;
    } cases[] = {
        {"/now", 500, "{\n\"error\": \"store unreadable\"\n}"},
        {"/other", 500, "{\n\"error\": \"unknown error\"\n}"},
        {"/late", 200, "{\n\"done\": true\n}"},  // the answer already sent stands
        {"/now", 500, "{\n\"error\": \"store unreadable\"\n}"},
    };
    // The order matters: "/now" comes again last to show that the server still answers after the
    // other failures.
    for (const auto& c : cases) {
        const auto response = get(c.path);
        EXPECT_EQ(response.code, c.code) << c.path;
        EXPECT_EQ(response.body, c.body) << c.path;
    }
}

}  // namespace
