#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "PeerProcess.h"
#include "core/Errors.h"
#include "vornapp/Logger.h"

namespace {

using nlohmann::json;

// The test's own update server with its script of answers.
class Server {
  public:
    // The script maps "METHOD /path" to a list of [status, body] answers. The constructor waits
    // for the server's PORT line, so a URL can be built as soon as it returns; without that line
    // m_port stays empty and listening() is false.
    explicit Server(const json& script) : m_process({"/usr/bin/python3", UPDATE_SERVER, script.dump()}) {
        m_port = m_process.waitFor("PORT ").value_or("");
    }
    // The path is appended as it is, so it needs its own leading slash.
    std::string url(const std::string& path = "") const { return "http://127.0.0.1:" + m_port + path; }
    bool listening() const { return !m_port.empty(); }
    // The next request the server received.
    json request() { return json::parse(m_process.waitFor("REQUEST ").value_or("null")); }

  private:
    PeerProcess m_process;
    std::string m_port;
};

// The server reports headers as [name, value] pairs. Turning them into an object makes the
// comparison independent of their order; of a repeated name the last value stays.
json headers_of(const json& request) {
    json headers = json::object();
    for (const auto& pair : request["headers"])
        headers[pair[0].get<std::string>()] = pair[1];
    return headers;
}

// A file that cannot be opened reads as an empty text, so the searches for expected log lines then
// fail.
std::string file_text(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CurlClient, EachCallSendsItsRequestAndTakesTheAnswer) {
    // The variable must be set: a std::string cannot be built from the null that getenv returns
    // otherwise.
    const std::string root = std::getenv("VORNAPP_ROOT");
    vornapp::Logger::init_cleanup("client-test", root, 1, 0, 1 << 20, 1);
    // Both tokens contain the word "secret", so a single search of the log at the end finds either
    // of them.
    const json settings{{"token", "sig-secret"}, {"id", "UNIT-4"}};
    Server server({{"POST /api/bt/login", {{200, R"({"accessToken":"tok-secret"})"}}},
                   {"GET /api/bt/login", {{200, settings.dump()}}},
                   {"POST /api/bt/version", {{200, R"({"firmwareVersion":67840,"forcedUpdate":false})"}}},
                   {"GET /api/bt/config", {{200, R"({"iceServers":[]})"}}},
                   {"POST /api/bt/status", {{200, ""}}}});
    ASSERT_TRUE(server.listening());
    CurlClient client(server.url("/api/bt"));
    json document;

    client.login("356938035643809", "81726354", document);
    auto request = server.request();
    EXPECT_EQ(request["method"], "POST");
    EXPECT_EQ(request["path"], "/api/bt/login");
    // Compared as text, so the order of the keys and the lack of spaces count.
    EXPECT_EQ(request["body"], R"({"name":"356938035643809","pass":"81726354"})");
    const json common{{"Accept", "*/*"},
                      {"Content-Type", "application/json"},
                      {"Connection", "keep-alive"},
                      {"Host", "127.0.0.1"}};
    json expected = common;
    // Taken from the body received, which is 44 bytes for this login.
    expected["Content-Length"] = std::to_string(request["body"].get<std::string>().size());
    // The whole set is compared, so an Authorization header before the login has succeeded would
    // fail the test. Host is expected without the port.
    EXPECT_EQ(headers_of(request), expected);
    EXPECT_EQ(document, json({{"accessToken", "tok-secret"}}));

    // From here on every request carries the token.
    const std::function<void()> calls[] = {
        [&] { client.getSettings(document); },
        [&] { client.postVersion(67840, document); },
        [&] { client.getConfig(document); },
        [&] { client.postStatus("OK", 0, document); },
    };
    // Method, path and body by call. This table, calls and documents share one index, so a new
    // call needs an entry at the same place in all three.
    const char* expectations[][3] = {
        {"GET", "/api/bt/login", ""},
        {"POST", "/api/bt/version", R"({"firmwareVersion":67840})"},
        {"GET", "/api/bt/config", ""},
        {"POST", "/api/bt/status", R"({"code":0,"msg":"OK"})"},
    };
    // The last entry repeats the one before it, because the status call is answered with an empty
    // body.
    const json documents[] = {settings, json{{"firmwareVersion", 67840}, {"forcedUpdate", false}},
                              json{{"iceServers", json::array()}}, json{{"iceServers", json::array()}}};
    for (size_t i = 0; i < std::size(calls); ++i) {
        calls[i]();
        request = server.request();
        EXPECT_EQ(request["method"], expectations[i][0]);
        EXPECT_EQ(request["path"], expectations[i][1]);
        EXPECT_EQ(request["body"], expectations[i][2]);
        EXPECT_EQ(headers_of(request)["Authorization"], "Bearer tok-secret") << expectations[i][1];
        EXPECT_EQ(document, documents[i]) << expectations[i][1];  // an empty answer changes nothing
    }

    // The log is read back from its file next, so pending lines have to be written out first.
    vornapp::Logger::flush();
    const std::string log = file_text(root + "/client-test.log");
    EXPECT_NE(log.find(R"(Response: {"accessToken":"***"})"), std::string::npos) << log;
    EXPECT_NE(log.find(R"(Response: {"id":"UNIT-4","token":"***"})"), std::string::npos) << log;
    EXPECT_EQ(log.find("secret"), std::string::npos) << log;
}

// Answers that the session cannot use, each thrown as the error that decides what it does next.
TEST(CurlClient, UnusableAnswersThrow) {
    struct Case {
        std::string route;  // the answered request, under /<n>
        int status;
        std::string body;
        std::string error;  // part of the exception's text; empty: no exception
        bool httpError;
    };
    const std::vector<Case> cases{
        {"POST /login", 500, "busy", "HTTP error 500", true},
        {"GET /login", 404, "", "HTTP error 404", true},
        {"POST /login", 200, "{not json", "parse error", false},
        {"POST /login", 200, "{}", "type must be string, but is null", false},
        {"POST /login", 200, R"({"accessToken":5})", "type must be string, but is number", false},
        {"POST /login", 200, "[1]", "cannot use operator[] with a string argument with array", false},
        {"POST /version", 200, R"({"forcedUpdate":true})", "type must be number, but is null", false},
        {"POST /version", 200, R"({"firmwareVersion":true})", "type must be number, but is boolean", false},
        {"POST /login", 200, "", "", false},  // an empty answer keeps the document
    };
    json script = json::object();
    for (size_t i = 0; i < cases.size(); ++i) {
        // Gives each case a path of its own, so that one server can answer the same route
        // differently: case 0, "POST /login", becomes "POST /0/login".
        const auto space = cases[i].route.find(' ');
        const std::string key =
            cases[i].route.substr(0, space) + " /" + std::to_string(i) + cases[i].route.substr(space + 1);
        script[key] = {{cases[i].status, cases[i].body}};
    }
    Server server(script);
    ASSERT_TRUE(server.listening());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // A new client for each case, so no token from an earlier login is carried over; its base
        // path selects the scripted answer.
        CurlClient client(server.url("/" + std::to_string(i)));
        // A marker that none of the answers contains, to tell a kept document from a replaced one.
        json document{{"kept", true}};
        const json before = document;
        std::string text;
        bool httpError = false;
        try {
            if (c.route == "POST /login")
                client.login("1", "2", document);
            else if (c.route == "GET /login")
                client.getSettings(document);
            else
                client.postVersion(67840, document);
        } catch (const vornapp::http_error& e) {
            // Handlers are tried in order, so this one stands before the general one to tell HTTP
            // failures from parse and type errors.
            text = e.what();
            httpError = true;
        } catch (const std::exception& e) {
            text = e.what();
        }
        EXPECT_EQ(httpError, c.httpError) << c.route << " " << c.body;
        EXPECT_NE(text.find(c.error), std::string::npos) << c.route << " " << c.body << ": " << text;
        // An empty text is found in any string, so for a case without an error the check above
        // passes whatever was thrown; this one catches an unexpected exception.
        EXPECT_EQ(text.empty(), c.error.empty()) << text;
        // Only a 200 answer with a JSON body replaces the document, even when what it holds is wrong.
        const json parsed = json::parse(c.body, nullptr, false);
        // The parse above yields a discarded value instead of throwing. So "{}" with 200 replaces
        // the document although login throws on it, while "{not json", an empty body and the 500
        // answer leave it alone.
        EXPECT_EQ(document, c.status == 200 && !parsed.is_discarded() ? parsed : before)
            << c.route << " " << c.body;
    }
}

// A session's requests go over one connection to the server, and over a new one when the server
// closed it after an answer (here after every answer).
TEST(CurlClient, RequestsShareOneConnectionWhileTheServerKeepsIt) {
    for (const char* perConnection : {"0", "1"}) {
        PeerProcess peer({"/usr/bin/python3", HTTP_PEER, "--requests-per-connection", perConnection});
        const std::string port = peer.waitFor("PORT ").value_or("");
        ASSERT_FALSE(port.empty());
        CurlClient client("http://127.0.0.1:" + port + "/echo");  // every answer echoes its request
        json document;
        const std::function<void()> calls[] = {
            [&] { client.getSettings(document); },
            [&] { client.postStatus("OK", 0, document); },
            [&] { client.getConfig(document); },
        };
        const bool kept = std::string(perConnection) == "0";
        for (size_t i = 0; i < std::size(calls); ++i) {
            calls[i]();
            EXPECT_EQ(document["connection"], kept ? 1 : i + 1) << "request " << i << " of " << perConnection;
        }
        EXPECT_EQ(document["path"], "/echo/config");
    }
}

TEST(CurlClient, TransferFailureIsAnHttpErrorWithItsCode) {
    CurlClient client("http://127.0.0.1:1/api/bt");  // nothing listens on port 1
    json document;
    try {
        client.getConfig(document);
        // Reached only when the call does not throw; FAIL ends the test here.
        FAIL() << "no error";
    } catch (const vornapp::http_error& e) {
        // 7 is libcurl's CURLE_COULDNT_CONNECT: the exception carries the transfer's own code, as
        // there is no HTTP status to report.
        EXPECT_EQ(e.code(), 7);
    }
}

}  // namespace
