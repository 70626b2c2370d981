/*
 * Rebuilds the shared connection settings from the parameter store, pass after pass, while the run
 * flag is set. refreshSettings() reads and parses without settingsMutex, then publishes the ICE
 * servers and both URLs under it. The signalling tasks copy their URL for each connection, so a
 * change reaches them at the next connect and leaves an open socket alone.
 */
#include "SettingsRefresher.h"

#include <stdexcept>

#include "Globals.h"
#include "RunFlag.h"
#include "Signaling.h"
#include "core/Sleep.h"
#include "module/ExternalModule.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

namespace {

std::string origin(const URL& url) {
    return url.scheme + "://" + url.host + ":" + std::to_string(url.port);
}

}  // namespace

// rtc::IceServer throws on a URL it cannot parse, so one bad entry ends the pass before
// remoteConfig or the signalling URLs change.
std::vector<rtc::IceServer> buildIceServers(const ServerSettings& server) {
    std::vector<rtc::IceServer> servers;
    for (const auto& url : server.iceServers)
        servers.emplace_back(url);
    for (const auto& auth : server.authIceServers) {
        rtc::IceServer ice(auth.url);
        ice.username = auth.username;
        ice.password = auth.password;
        servers.push_back(std::move(ice));
    }
    return servers;
}

std::string buildLocalSignalingUrl(const URL& url, const std::string& id) {
    return origin(url) + "/connect?name=" + id + "&partnerName=GS" + id;
}

std::string buildRemoteSignalingUrl(const URL& url, const std::string& token) {
    return origin(url) + "/connect?token=" + token;
}

// An exception ends this pass but not the task; what was set before it stays, and the URLs are
// logged either way.
void refreshSettings() {
    try {
        auto& parameters = *vornapp::Globals::m_parameters;
        parameters.init();
        ServerSettings server = parameters.serverSettings();
        LocalSettings local = parameters.localSettings();
        auto remoteUrl = URLParser::parse_url(server.url);
        auto localUrl = URLParser::parse_url(local.url);

        // Leaving the try block releases this lock, also on a throw, so the second lock further
        // down cannot block on it.
        std::lock_guard<std::mutex> lock(settingsMutex);
        remoteConfig.iceServers = buildIceServers(server);
        vornapp::SharedExternalModule::updateIdStr(server.id);
        // Cleared before the checks, so that an address that no longer parses leaves the URL empty
        // instead of pointing at the former server.
        remoteSignalingUrl.clear();
        if (localUrl) {
            localSignalingUrl = buildLocalSignalingUrl(*localUrl, local.id);
        } else {
            // Not read as a URL: the local signalling task fails and retries until it is fixed.
            localSignalingUrl.clear();
            vornapp::Logger::log(4, "Local WebSocket Url is empty or not matched: '%s'", local.url.c_str());
        }
        // Checked after the local URL is set: a bad remote address does not hold back local
        // viewers.
        if (!remoteUrl) {
            vornapp::Logger::log(4, "Remote WebSocket Url is empty or not matched: '%s'", server.url.c_str());
            throw std::runtime_error("Remote WebSocket Url not has value");
        }
        remoteSignalingUrl = buildRemoteSignalingUrl(*remoteUrl, server.token);
    } catch (const std::exception& e) {
        vornapp::Logger::log(5, "Fetching settings error: '%s'", e.what());
    }
    std::string remote, local;
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        remote = remoteSignalingUrl;
        local = localSignalingUrl;
    }
    vornapp::Logger::log(1, "Remote WebSocket url: '%s'", maskToken(remote).c_str());
    vornapp::Logger::log(1, "Local WebSocket url: '%s'", local.c_str());
}

int settings_refresher_task() {
    while (streamerRunning()) {
        refreshSettings();
        // 50 pauses of 100 ms make the 5 s, in steps short enough to notice a cleared run flag
        // early.
        for (int i = 0; i < 50 && streamerRunning(); ++i)
            vornapp::sleep_ms(100);
    }
    return 0;
}
