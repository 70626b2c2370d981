#include "network/URLParser.h"

#include <cctype>

#include "vornapp/Logger.h"

int URLParser::default_port(const std::string& scheme) {
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "rtsp")
        return 554;
    return 0;
}

std::optional<URL> URLParser::parse_url(const std::string& text) {
    URL url;
    const auto sep = text.find("://");
    if (sep == std::string::npos || sep == 0)
        return std::nullopt;
    for (size_t i = 0; i < sep; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        url.scheme += static_cast<char>(std::tolower(c));
    }
    const size_t hostStart = sep + 3;
    size_t hostEnd = text.find_first_of("/?", hostStart);
    if (hostEnd == std::string::npos)
        hostEnd = text.size();
    std::string authority = text.substr(hostStart, hostEnd - hostStart);
    if (authority.find('@') != std::string::npos)
        authority = authority.substr(authority.rfind('@') + 1);

    std::string portText;
    if (!authority.empty() && authority[0] == '[') {  // [IPv6]:port
        const auto close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        url.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return std::nullopt;
            portText = authority.substr(close + 2);
            if (portText.empty())
                return std::nullopt;
        }
    } else {
        const auto colon = authority.rfind(':');
        url.host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty())
                return std::nullopt;
        }
    }
    if (url.host.empty())
        return std::nullopt;
    for (char c : url.host)
        if (std::isspace(static_cast<unsigned char>(c)))
            return std::nullopt;

    url.port = default_port(url.scheme);
    if (!portText.empty()) {
        if (portText.size() > 5)
            return std::nullopt;
        int port = 0;
        for (char c : portText) {
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            port = port * 10 + (c - '0');
        }
        if (port < 1 || port > 65535)
            return std::nullopt;
        url.port = port;
    }
    url.path = hostEnd < text.size() ? text.substr(hostEnd) : "/";
    if (url.path[0] == '?')
        url.path = "/" + url.path;
    return url;
}

std::string URLParser::to_string(const URL& url) {
    const bool v6 = url.host.find(':') != std::string::npos;
    return url.scheme + "://" + (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(url.port) +
           url.path;
}

void URLParser::print_url(const URL& url) {
    vornapp::Logger::log(2, "URL: %s", to_string(url).c_str());
}
