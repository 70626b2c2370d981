// URLs of the form scheme://host[:port][/path][?query].
#pragma once

#include <optional>
#include <string>

struct URL {
    std::string scheme;
    std::string host;
    int port = 0;      // the scheme's port when the text names none
    std::string path;  // "/" at least; the query stays in it
};

class URLParser {
  public:
    // Nothing when the text is not such a URL or its port is not 1 to 65535.
    static std::optional<URL> parse_url(const std::string& text);
    // Logs the URL (level 2) as "URL: scheme://host:port/path".
    static void print_url(const URL& url);
    static std::string to_string(const URL& url);
    // 80 http/ws, 443 https/wss, 554 rtsp, 0 otherwise.
    static int default_port(const std::string& scheme);
};
