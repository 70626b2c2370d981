/*
 * Runs the REST client against a real HTTP server on the loopback address and checks the codes,
 * the bodies and what reached the wire. The fixture starts a fresh server for its tests, and the
 * request path chooses the answer. The /echo path returns JSON with the headers, body and
 * connection number the server saw, which received() and connection_of() pick out. The TLS and
 * download tests write into the folder named by VORNAPP_ROOT, which has to be set, and file_text()
 * reads the downloads back.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "PeerProcess.h"
#include "restclient-cpp/connection.h"
#include "restclient-cpp/download.h"
#include "restclient-cpp/restclient.h"

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The test's own HTTP server (Python's http.server), plain or with TLS.
class Server {
  public:
    // The options go after the script's path on the command line, as with --tls and its two files.
    explicit Server(std::vector<std::string> options = {})
        : m_process([&] {
              std::vector<std::string> argv{"/usr/bin/python3", HTTP_PEER};
              argv.insert(argv.end(), options.begin(), options.end());
              return argv;
          }()) {
        // The constructor waits for the server's PORT line, so requests can follow at once.
        // Without that line the port stays empty, which listening() reports.
        m_port = m_process.waitFor("PORT ").value_or("");
    }
    std::string url(const std::string& scheme = "http") const { return scheme + "://127.0.0.1:" + m_port; }
    bool listening() const { return !m_port.empty(); }

  private:
    PeerProcess m_process;
    std::string m_port;
};

// The headers the server received, sorted by name.
Headers received(const RestClient::Response& response) {
    // Sorting gives the order a HeaderFields map already has, so the two can be compared directly.
    // A body that is not JSON makes parse throw, which fails the test instead of passing for an
    // empty header list.
    Headers headers;
    const auto echo = nlohmann::json::parse(response.body);
    for (const auto& pair : echo["headers"])
        headers.emplace_back(pair[0], pair[1]);
    std::sort(headers.begin(), headers.end());
    return headers;
}

class RestClientTest : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so no test goes on without a server.
    void SetUp() override {
        ASSERT_EQ(RestClient::init(), 0);
        ASSERT_TRUE(server.listening());
    }
    Server server;
};

TEST_F(RestClientTest, StatusAndBodyOfTheAnswer) {
    RestClient::Connection connection(server.url());
    // The 302 comes back as itself because redirects are off by default, and a 204 answer has no
    // body by definition.
    for (int status : {200, 201, 204, 302, 404, 500, 503}) {
        const auto response = connection.get("/status/" + std::to_string(status));
        EXPECT_EQ(response.code, status);
        EXPECT_EQ(response.body, status == 204 ? "" : "status " + std::to_string(status));
    }
}

TEST_F(RestClientTest, OnlyTheSetsHeadersGoOut) {
    RestClient::Connection connection(server.url());
    const RestClient::HeaderFields full{{"Accept", "*/*"},
                                        {"Content-Type", "application/json"},
                                        {"Connection", "keep-alive"},
                                        {"Host", "server.lan"},
                                        {"Authorization", "Bearer t0ken"}};
    connection.SetHeaders(full);
    EXPECT_EQ(received(connection.get("/echo")), Headers(full.begin(), full.end()));

    auto response = connection.post("/echo", R"({"name":"1"})");
    Headers expected(full.begin(), full.end());
    // The body {"name":"1"} is 12 bytes long. Content-Length is the one header added to the set,
    // and the sort moves it from the end to its place before Content-Type.
    expected.emplace_back("Content-Length", "12");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(received(response), expected);
    EXPECT_EQ(nlohmann::json::parse(response.body)["body"], R"({"name":"1"})");

    // A new set replaces the old one whole; libcurl's own Accept and form type stay out.
    connection.SetHeaders({{"Host", "server.lan"}});
    EXPECT_EQ(received(connection.get("/echo")), (Headers{{"Host", "server.lan"}}));
    EXPECT_EQ(received(connection.post("/echo", "x")),
              (Headers{{"Content-Length", "1"}, {"Host", "server.lan"}}));
    // libcurl drops a header given as a name and colon with nothing after it, so this checks that
    // an empty value still goes out. The set has no Host, so the one with address and port
    // appears.
    connection.SetHeaders({{"X-Empty", ""}});
    EXPECT_EQ(received(connection.get("/echo")),
              (Headers{{"Host", "127.0.0.1:" + server.url().substr(server.url().rfind(':') + 1)},
                       {"X-Empty", ""}}));
}

TEST_F(RestClientTest, HeaderThatWouldSplitTheRequestIsNotSent) {
    RestClient::Connection connection(server.url());
    // The line break sits in the value, then in the name, once as a bare LF and once as CRLF. Sent
    // as it is, the first would arrive as two headers, X-Id and Injected.
    for (const auto& headers : {RestClient::HeaderFields{{"X-Id", "a\r\nInjected: 1"}},
                                RestClient::HeaderFields{{"X-Id\nInjected", "1"}},
                                RestClient::HeaderFields{{"X-Id: 1\r\nInjected", "1"}}}) {
        connection.SetHeaders(headers);
        const auto response = connection.get("/echo");
        // 43 is CURLE_BAD_FUNCTION_ARGUMENT; an answer from the server would have given 200.
        EXPECT_EQ(response.code, 43) << response.body;
    }
}

TEST_F(RestClientTest, TransferFailuresGiveLibcurlsCode) {
    // A port that is bound but not listening refuses connections for the whole test.
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the zeroed struct, so the kernel picks a free one at bind and
    // getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length), 0);
    RestClient::Connection refused("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    const auto no_listener = refused.get("/healthCheck");
    // CURLE_COULDNT_CONNECT; the body then holds the reason rather than an answer.
    EXPECT_EQ(no_listener.code, 7);
    EXPECT_FALSE(no_listener.body.empty());
    ::close(blocker);

    RestClient::Connection slow(server.url());
    // One second for the whole request, so the path that hangs ends with CURLE_OPERATION_TIMEDOUT.
    slow.SetTimeout(1);
    EXPECT_EQ(slow.get("/hang").code, 28);
    EXPECT_EQ(slow.get("/status/200").code, 200);  // the connection works on after a failure
}

TEST_F(RestClientTest, RedirectsFollowedOnlyWhenAsked) {
    RestClient::Connection connection(server.url());
    EXPECT_EQ(connection.get("/redirect/3").code, 302);  // off by default
    connection.FollowRedirects(true);
    // A long chain still lands, as the call without a count sets no limit.
    const auto landed = connection.get("/redirect/25");
    EXPECT_EQ(landed.code, 200);
    EXPECT_EQ(landed.body, "landed");
    // Two redirects are allowed and the chain needs three, so the third gives
    // CURLE_TOO_MANY_REDIRECTS.
    connection.FollowRedirects(true, 2);
    EXPECT_EQ(connection.get("/redirect/3").code, 47);  // too many redirects
    connection.FollowRedirects(false);
    EXPECT_EQ(connection.get("/redirect/1").code, 302);
}

TEST_F(RestClientTest, OnlyHttpAndHttpsAreSpoken) {
    RestClient::Connection redirected(server.url());
    redirected.FollowRedirects(true);
    EXPECT_EQ(redirected.get("/redirect-to?file%3A%2F%2F%2Fetc%2Fhostname").code, 1);
    RestClient::Connection local("file:///etc");
    EXPECT_EQ(local.get("/hostname").code, 1);
}

TEST_F(RestClientTest, BodyLargerThanTheLimitFails) {
    RestClient::Connection connection(server.url());
    // The limit is inclusive: 4194304 bytes arrive whole and 4194305 fail.
    const size_t limit = RestClient::Connection::max_body_size;
    const auto whole = connection.get("/big/" + std::to_string(limit));
    EXPECT_EQ(whole.code, 200);
    EXPECT_EQ(whole.body.size(), limit);
    const auto over = connection.get("/big/" + std::to_string(limit + 1));
    EXPECT_EQ(over.code, 23);
    // The body is now the short reason, not the part received before the limit.
    EXPECT_LT(over.body.size(), 100u);
}

int connection_of(const RestClient::Response& response) {
    // The number the server gave to the TCP connection that carried the request; equal numbers
    // mean the connection was used again.
    return nlohmann::json::parse(response.body)["connection"];
}

// Connections of their own from several threads at once, each set up as the first request
// of the process: every thread's requests go over one TCP connection of its own.
TEST_F(RestClientTest, ThreadsRunConnectionsOfTheirOwnAtOnce) {
    constexpr int kThreads = 8;
    // Sized before the threads start, and thread t touches carried[t] alone, so no lock is needed.
    std::vector<std::vector<int>> carried(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // A thread that leaves here has an empty list, which the size check after the join
            // catches.
            if (RestClient::init() != 0)
                return;
            RestClient::Connection connection(server.url());
            connection.SetTimeout(10);
            for (int i = 0; i < 10; ++i) {
                const auto response = connection.get("/echo");
                // 0 marks a failed request, whose body may not be JSON.
                carried[t].push_back(response.code == 200 ? connection_of(response) : 0);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::vector<int> used;
    for (const auto& numbers : carried) {
        ASSERT_EQ(numbers.size(), 10u);
        // Ten equal numbers mean one connection carried all ten requests. Ten failures would be
        // equal too, hence the separate check against 0.
        EXPECT_EQ(std::count(numbers.begin(), numbers.end(), numbers[0]), 10) << numbers[0];
        EXPECT_NE(numbers[0], 0);
        used.push_back(numbers[0]);
    }
    std::sort(used.begin(), used.end());
    // On a sorted list, unique returns the end only when there are no duplicates, so no two
    // threads shared a connection.
    EXPECT_EQ(std::unique(used.begin(), used.end()), used.end());
}

// A server that closes each connection after two answers, without saying so: the request after
// goes over a new connection and gets its answer as it would have on the old one.
TEST_F(RestClientTest, ConnectionClosedByTheServerIsOpenedAgain) {
    Server closing({"--requests-per-connection", "2"});
    ASSERT_TRUE(closing.listening());
    RestClient::Connection connection(closing.url());
    connection.SetTimeout(10);
    struct Step {
        const char* body;  // POSTed when set
        const char* path;
        int code;
        int connection;  // the number the server gave it; 0: not reported
    };
    // With two answers to a connection, steps 1 and 2 use connection 1, steps 3 and 4 use 2, and
    // steps 5 and 6 use 3. The first request after a close is a GET at step 3 and a POST at step
    // 5, so both kinds are tried on a connection the server has dropped.
    const Step steps[] = {
        {nullptr, "/echo", 200, 1},       {"one", "/echo", 200, 1},  // then closed
        {nullptr, "/status/503", 503, 0}, {"two", "/echo", 200, 2},  // then closed
        {"three", "/echo", 200, 3},       {nullptr, "/status/404", 404, 0},
    };
    for (const Step& step : steps) {
        const auto response =
            step.body != nullptr ? connection.post(step.path, step.body) : connection.get(step.path);
        // Fatal, because the connection numbers of later steps count on this request having been
        // answered.
        ASSERT_EQ(response.code, step.code) << step.path << ": " << response.body;
        // The /status answers are plain text, not JSON, so there is no number to read.
        if (step.connection == 0)
            continue;
        EXPECT_EQ(connection_of(response), step.connection) << step.path;
        EXPECT_EQ(nlohmann::json::parse(response.body)["body"], step.body != nullptr ? step.body : "");
    }
    // This is the seventh request, so it opens the fourth connection itself and is counted in the
    // answer.
    EXPECT_EQ(connection.get("/connections").body, "4");
}

TEST(RestClientTls, PeerCheckedUnlessSwitchedOff) {
    const std::string dir = std::getenv("VORNAPP_ROOT");
    // Self-signed, and for another name than the address: only a client that checks nothing accepts it.
    ASSERT_EQ(
        std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                     "-subj /CN=unit.invalid -keyout '" +
                     dir + "/key.pem' -out '" + dir + "/cert.pem' 2>/dev/null")
                        .c_str()),
        0);
    Server server({"--tls", dir + "/cert.pem", dir + "/key.pem"});
    ASSERT_TRUE(server.listening());
    RestClient::Connection connection(server.url("https"));
    connection.SetTimeout(10);
    EXPECT_EQ(connection.get("/status/200").code, 60);  // CURLE_PEER_FAILED_VERIFICATION
    // Applies to a Connection already in use, from its next request on.
    connection.SetVerifyPeer(false);
    const auto response = connection.get("/status/200");
    EXPECT_EQ(response.code, 200);
    EXPECT_EQ(response.body, "status 200");
    // The unchecked connection may still be open, so this also shows that it is not used again
    // once checking is back on.
    connection.SetVerifyPeer(true);
    EXPECT_EQ(connection.get("/status/200").code, 60);
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(RestClientTest, DownloadStreamsTheWholeBodyToTheFile) {
    const std::string file = std::string(std::getenv("VORNAPP_ROOT")) + "/package";
    // Larger than a request's body may be: the file is written as the body comes.
    const size_t size = RestClient::Connection::max_body_size + 2 * 1024 * 1024 + 5;
    auto whole = RestClient::download(server.url() + "/big/" + std::to_string(size), file);
    EXPECT_EQ(whole.code, 200) << whole.body;
    EXPECT_EQ(file_text(file), std::string(size, 'b'));

    // The file still holds the 6291461 bytes of the first download. Reading back exactly "landed"
    // shows that it was truncated and that no body of a redirect answer got into it.
    const auto redirected = RestClient::download(server.url() + "/redirect/3", file);
    EXPECT_EQ(redirected.code, 200);
    EXPECT_EQ(file_text(file), "landed");

    // An error page is not the file: the status is given and the file left empty.
    const auto missing = RestClient::download(server.url() + "/status/404", file);
    EXPECT_EQ(missing.code, 404);
    // The text "landed" from the download before has to be gone as well.
    EXPECT_EQ(file_text(file), "");
}

TEST_F(RestClientTest, DownloadLargerThanItsLimitFails) {
    const std::string file = std::string(std::getenv("VORNAPP_ROOT")) + "/package";
    struct Case {
        std::string path;
        long long maxBytes;
        int code;
        size_t kept;  // at most this many bytes written
    };
    // The /big answers announce their length and the /stream answers do not, so the two ways of
    // refusing a body are both tried. A limit equal to the size, 100000, lets the body through.
    const Case cases[] = {
        {"/big/100000", 100000, 200, 100000},
        {"/big/100000", 99999, 63, 0},  // refused from the announced length
        {"/stream/100000", 100000, 200, 100000},
        {"/stream/100000", 50000, 63, 50000},  // stopped as the body passes the limit
    };
    for (const auto& c : cases) {
        RestClient::DownloadOptions options;
        options.maxBytes = c.maxBytes;
        const auto response = RestClient::download(server.url() + c.path, file, options);
        EXPECT_EQ(response.code, c.code) << c.path << " " << c.maxBytes << ": " << response.body;
        const std::string text = file_text(file);
        // After a failure the size depends on how the body was split into pieces, so it has an
        // upper bound; a success must match to the byte.
        if (c.code == 200)
            EXPECT_EQ(text.size(), c.kept) << c.path;
        else
            EXPECT_LE(text.size(), c.kept) << c.path << " " << c.maxBytes;
    }
}

TEST_F(RestClientTest, DownloadFailuresGiveLibcurlsCodeAndReason) {
    const std::string root = std::getenv("VORNAPP_ROOT");
    const std::string file = root + "/package";
    struct Case {
        std::string url;
        std::string path;
        int code;
    };
    // The last two fail in open(), before a request is sent: a folder cannot be opened for
    // writing, and missing parent folders are not created.
    const Case cases[] = {
        {server.url() + "/hang", file, 28},  // stalled past the stall limit
        {"file:///etc/hostname", file, 1},   // only HTTP and HTTPS
        {server.url() + "/redirect-to?file%3A%2F%2F%2Fetc%2Fhostname", file, 1},
        {server.url() + "/big/10", root, 23},  // a folder cannot be the file
        {server.url() + "/big/10", root + "/no/such/folder/package", 23},
    };
    RestClient::DownloadOptions options;
    // Down from the default of 30 seconds, so the /hang case ends soon.
    options.stallTimeout = 1;
    for (const auto& c : cases) {
        const auto response = RestClient::download(c.url, c.path, options);
        EXPECT_EQ(response.code, c.code) << c.url << " -> " << c.path << ": " << response.body;
        // A failed download puts its reason in the body, whether it comes from libcurl or from the
        // file system.
        EXPECT_FALSE(response.body.empty()) << c.url;
    }
}

}  // namespace
