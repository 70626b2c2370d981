// Splitting a ws:// or wss:// URL into what a connection needs.
#pragma once

#include <optional>
#include <string>

namespace rtc::impl {

struct WsUrl {
    bool tls = false;
    std::string host;    // without brackets for IPv6
    std::string port;    // 80 or 443 when absent
    std::string target;  // path and query, "/" when absent
};

// Nothing for a URL of another scheme, without host, or with a bad port.
std::optional<WsUrl> parseWsUrl(const std::string& url);

}  // namespace rtc::impl
