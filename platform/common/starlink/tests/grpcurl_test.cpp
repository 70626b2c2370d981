#include "starlink/GRPCurl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "services/Command.h"

namespace {

const std::string method = "SpaceX.API.Device.Device/Handle";

// The test's own terminal: Debian's python3-grpcio decoding with its own protobuf runtime.
class Terminal {
  public:
    explicit Terminal(std::vector<std::string> options = {})
        : m_process([&] {
              std::vector<std::string> argv{"/usr/bin/python3", GRPC_PEER, "--schema", DEVICE_SCHEMA_PY};
              argv.insert(argv.end(), options.begin(), options.end());
              return argv;
          }()) {
        m_port = m_process.waitFor("PORT ").value_or("");
    }
    bool listening() const { return !m_port.empty(); }
    std::string address() const { return "127.0.0.1:" + m_port; }
    // The next request as the server decoded it.
    std::string request() { return m_process.waitFor("REQUEST ").value_or("(none)"); }
    void stop() { m_process.stop(); }

  private:
    PeerProcess m_process;
    std::string m_port;
};

std::string joined(const CommandResult& result) {
    std::string text;
    for (const auto& line : result.lines)
        text += line;
    return text;
}

TEST(GRPCurl, RequestsReachTheServerAsMeant) {
    Terminal terminal;
    ASSERT_TRUE(terminal.listening());
    const GRPCurl client(terminal.address());
    const std::pair<const char*, const char*> cases[] = {
        {R"({"get_status":null})", R"({"get_status":{}})"},  // null selects the empty request
        {R"({"getStatus":{}})", R"({"get_status":{}})"},
        {R"({"dishInhibitGps":{"inhibitGps":true}})", R"({"dish_inhibit_gps":{"inhibit_gps":true}})"},
        {R"({"dish_inhibit_gps":{"inhibit_gps":false}})", R"({"dish_inhibit_gps":{}})"},
        {R"({"dishInhibitGps":{"inhibitGps":null}})", R"({"dish_inhibit_gps":{}})"},  // nested null: unset
    };
    for (const auto& [request, decoded] : cases) {
        const CommandResult result = client.exec(request, method, true, true);
        EXPECT_EQ(result.code, 0) << request << ": " << joined(result);
        EXPECT_EQ(terminal.request(), decoded) << request;
    }
}

TEST(GRPCurl, ReplyComesBackAsJson) {
    const nlohmann::json reply = {{"dishGetStatus",
                                   {{"deviceInfo", {{"id", "ut01"}, {"softwareVersion", "2.1"}}},
                                    {"gpsStats", {{"gpsSats", 9}, {"inhibitGps", true}}},
                                    {"popPingLatencyMs", 31.5}}}};
    Terminal terminal({"--reply", reply.dump()});
    ASSERT_TRUE(terminal.listening());
    const GRPCurl client(terminal.address());

    const CommandResult sparse = client.exec(R"({"get_status":null})", method, true, false);
    ASSERT_EQ(sparse.code, 0) << joined(sparse);
    EXPECT_GT(sparse.lines.size(), 1u);  // indented, one line per entry
    for (const auto& line : sparse.lines)
        EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(nlohmann::json::parse(joined(sparse)), reply);

    const auto full = nlohmann::json::parse(client.request(R"({"get_status":null})", method, true, true));
    EXPECT_EQ(full["dishGetStatus"]["gpsStats"]["gpsValid"], false);
    EXPECT_EQ(full["dishGetStatus"]["deviceInfo"]["hardwareVersion"], "");
    EXPECT_EQ(full["dishGetStatus"]["gpsStats"]["gpsSats"], 9);
}

TEST(GRPCurl, FailuresCarryTheStatusCode) {
    Terminal terminal({"--abort", "PERMISSION_DENIED:dish locked"});
    ASSERT_TRUE(terminal.listening());
    const GRPCurl client(terminal.address());
    struct Case {
        const char* request;
        std::string method;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {R"({"get_status":null})", method, 7, "PERMISSION_DENIED: dish locked\n"},
        {R"({"get_status":)", method, 3, "INVALID_ARGUMENT: "},
        {R"({"reboot":{}})", method, 3, "INVALID_ARGUMENT: "},
        {R"({"get_status":null})", "SpaceX.API.Device.Device/Reboot", 12, "UNIMPLEMENTED: "},
    };
    for (const auto& c : cases) {
        const CommandResult result = client.exec(c.request, c.method, true, true);
        EXPECT_EQ(result.code, c.code) << c.request;
        ASSERT_EQ(result.lines.size(), 1u) << c.request;
        EXPECT_EQ(result.lines[0].rfind(c.line, 0), 0u) << result.lines[0];
        try {
            client.request(c.request, c.method, true, true);
            ADD_FAILURE() << "no exception for " << c.request;
        } catch (const GRPCurl::error& e) {
            EXPECT_EQ(e.code(), c.code);
        }
    }
}

TEST(GRPCurl, DeadlineEndsAHangingCall) {
    Terminal terminal({"--hang"});
    ASSERT_TRUE(terminal.listening());
    const CommandResult result = GRPCurl(terminal.address(), std::chrono::milliseconds(500))
                                     .exec(R"({"get_status":null})", method, true, true);
    EXPECT_EQ(result.code, 4) << joined(result);
    EXPECT_EQ(joined(result).rfind("DEADLINE_EXCEEDED", 0), 0u);
}

TEST(GRPCurl, ServerGoneIsUnavailable) {
    Terminal terminal;
    ASSERT_TRUE(terminal.listening());
    const GRPCurl client(terminal.address());
    ASSERT_EQ(client.exec(R"({"get_status":null})", method, true, true).code, 0);
    terminal.stop();
    const CommandResult result = client.exec(R"({"get_status":null})", method, true, true);
    EXPECT_EQ(result.code, 14) << joined(result);
    EXPECT_THROW(client.request(R"({"get_status":null})", method, true, true), GRPCurl::error);
}

// TLS is used unless plaintext is asked for, and the terminal's certificate must be trusted.
TEST(GRPCurl, TlsCheckedAgainstTrustedRoots) {
    const std::string dir = std::getenv("VORNAPP_ROOT");
    for (const char* name : {"trusted", "stranger"}) {
        const std::string base = dir + "/" + name;
        ASSERT_EQ(execute_command(
                      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                      "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
                      base + ".key' -out '" + base + ".pem' 2>/dev/null"),
                  0);
    }
    setenv("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", (dir + "/trusted.pem").c_str(), 1);

    Terminal trusted({"--tls", dir + "/trusted.pem", dir + "/trusted.key"});
    Terminal stranger({"--tls", dir + "/stranger.pem", dir + "/stranger.key"});
    ASSERT_TRUE(trusted.listening() && stranger.listening());
    const std::string request = R"({"get_status":null})";
    EXPECT_EQ(GRPCurl(trusted.address()).exec(request, method, false, true).code, 0);
    EXPECT_EQ(GRPCurl(stranger.address()).exec(request, method, false, true).code, 14);
    EXPECT_EQ(GRPCurl(trusted.address(), std::chrono::seconds(2)).exec(request, method, true, true).code, 14);
}

}  // namespace
