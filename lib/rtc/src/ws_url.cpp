/*
 * Cuts a WebSocket URL apart with plain string searches: the scheme, then the authority up to the
 * first slash, question mark or hash, then host and port inside it. A failed check returns
 * nothing, so a caller gets a fully filled result or none.
 */
#include "ws_url.hpp"

#include <cctype>

namespace rtc::impl {

std::optional<WsUrl> parseWsUrl(const std::string& url) {
    WsUrl out;
    std::string rest;
    if (url.rfind("ws://", 0) == 0) {
        rest = url.substr(5);
    } else if (url.rfind("wss://", 0) == 0) {
        out.tls = true;
        rest = url.substr(6);
    } else {
        return std::nullopt;
    }
    auto slash = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, slash);
    out.target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (auto hash = out.target.find('#'); hash != std::string::npos)
        out.target.erase(hash);
    if (out.target.empty() || out.target[0] != '/')
        out.target.insert(0, "/");
    // Drops user information up to the last '@', before its colon could be taken for the one of
    // the port.
    if (auto at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);

    std::string portText;
    // Brackets keep the colons of an IPv6 address apart from the port: "[::1]:8080" gives "::1"
    // and "8080".
    if (!authority.empty() && authority[0] == '[') {
        auto close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        out.host = authority.substr(1, close - 1);
        std::string after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':')
                return std::nullopt;
            portText = after.substr(1);
        }
    } else {
        auto colon = authority.find(':');
        out.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            portText = authority.substr(colon + 1);
    }
    if (out.host.empty())
        return std::nullopt;
    for (char c : out.host) {
        if (std::isspace(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    if (portText.empty()) {
        out.port = out.tls ? "443" : "80";
    } else {
        // Five digits at most keep stoi in range; "00080" comes out as "80".
        if (portText.size() > 5)
            return std::nullopt;
        for (char c : portText) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
        }
        int port = std::stoi(portText);
        if (port < 1 || port > 65535)
            return std::nullopt;
        out.port = std::to_string(port);
    }
    return out;
}

}  // namespace rtc::impl
