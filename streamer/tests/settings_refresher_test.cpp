#include "SettingsRefresher.h"

#include <gtest/gtest.h>

#include "Globals.h"
#include "LogBridge.h"
#include "Signaling.h"
#include "core/FileUtil.h"
#include "core/Root.h"
#include "settings/Defaults.h"

namespace {

// The test root starts empty: the settings store and its folder are made here.
void writeSettings(const std::string& json) {
    // A fatal assertion needs a function returning void, and it leaves only this helper, not the
    // test that called it.
    ASSERT_TRUE(vornapp::write_file_atomic(vornapp::Defaults::settings_file, json));
}

TEST(SettingsRefresher, BuildsTheIceServersInOrder) {
    ServerSettings server;
    server.iceServers = {"stun:127.0.0.1:3478", "stun:10.0.0.1:19302"};
    // The password comes before the user name in this initializer, as the checks on servers[2]
    // show.
    server.authIceServers = {AuthIceServer{"turn:127.0.0.1:3478", "secret", "unit"}};
    auto servers = buildIceServers(server);
    // Plain servers come first in their given order, then those with credentials: 2 + 1 = 3.
    ASSERT_EQ(servers.size(), 3u);
    EXPECT_EQ(servers[0].hostname, "127.0.0.1");
    EXPECT_EQ(servers[1].port, 19302);
    EXPECT_EQ(servers[2].type, rtc::IceServer::Type::Turn);
    EXPECT_EQ(servers[2].username, "unit");
    EXPECT_EQ(servers[2].password, "secret");
}

TEST(SettingsRefresher, SignalingUrlsKeepSchemeHostAndPortOnly) {
    auto local = URLParser::parse_url("ws://127.0.0.1:443/some/path?x=1");
    ASSERT_TRUE(local);
    // The partner's name is the unit's own id with "GS" in front, so A7 looks for GSA7. The old
    // path and query are dropped.
    EXPECT_EQ(buildLocalSignalingUrl(*local, "A7"), "ws://127.0.0.1:443/connect?name=A7&partnerName=GSA7");
    auto remote = URLParser::parse_url("wss://signal.example:8443/old");
    ASSERT_TRUE(remote);
    EXPECT_EQ(buildRemoteSignalingUrl(*remote, "T0K"), "wss://signal.example:8443/connect?token=T0K");
}

TEST(SettingsRefresher, APassFillsTheConfigurationAndKeepsGoingOnABadRemoteUrl) {
    // The remote URL cannot be parsed, yet the pass must still fill the ICE servers and build the
    // local URL.
    writeSettings(R"({
        "serverSettings": {"url": "not a url", "token": "T", "id": "UNIT-9",
                           "iceServers": ["stun:127.0.0.1:1", "stun:127.0.0.1:2"],
                           "authIceServers": [{"url": "turn:127.0.0.1:3", "username": "u", "password": "p"}]},
        "localSettings": {"url": "ws://127.0.0.1:8090/x", "id": "A7"}})");
    refreshSettings();
    std::lock_guard<std::mutex> lock(settingsMutex);
    EXPECT_EQ(remoteConfig.iceServers.size(), 3u);
    // The ICE servers go to the remote configuration only.
    EXPECT_TRUE(localConfig.iceServers.empty());
    EXPECT_EQ(remoteSignalingUrl, "");
    EXPECT_EQ(localSignalingUrl, "ws://127.0.0.1:8090/connect?name=A7&partnerName=GSA7");
}

// The reverse case: "::" is no usable local URL, and the remote one is still built.
TEST(SettingsRefresher, ABadLocalUrlLeavesTheLocalUrlEmpty) {
    writeSettings(R"({
        "serverSettings": {"url": "ws://127.0.0.1:9000/", "token": "T", "id": "U"},
        "localSettings": {"url": "::", "id": "A7"}})");
    refreshSettings();
    std::lock_guard<std::mutex> lock(settingsMutex);
    EXPECT_EQ(remoteSignalingUrl, "ws://127.0.0.1:9000/connect?token=T");
    EXPECT_EQ(localSignalingUrl, "");
}

TEST(Signaling, TokensAreMaskedInLogText) {
    // A token's value ends at "&", at white space or at the end of the text, and each occurrence
    // is masked, as the second case shows.
    EXPECT_EQ(maskToken("wss://h:443/connect?token=s3cr3t"), "wss://h:443/connect?token=***");
    EXPECT_EQ(maskToken("connect?token=a&x=1 and token=b"), "connect?token=***&x=1 and token=***");
    EXPECT_EQ(maskToken("ws://h:1/connect?name=A7"), "ws://h:1/connect?name=A7");
    // An empty value is masked too, so the log does not reveal that the token is missing.
    EXPECT_EQ(maskToken("token="), "token=***");
}

TEST(LogBridge, MapsTheLibrarysLevels) {
    // The six known levels keep their order as 0 to 5; a value outside the enumeration, here 9,
    // becomes 7.
    const std::pair<rtc::LogLevel, int> cases[] = {
        {rtc::LogLevel::Verbose, 0},        {rtc::LogLevel::Debug, 1}, {rtc::LogLevel::Info, 2},
        {rtc::LogLevel::Warning, 3},        {rtc::LogLevel::Error, 4}, {rtc::LogLevel::Fatal, 5},
        {static_cast<rtc::LogLevel>(9), 7},
    };
    for (auto [in, out] : cases)
        EXPECT_EQ(vornappLevelOf(in), out);
}

}  // namespace
