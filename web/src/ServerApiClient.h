// Client of the maker's server API (base path "/api/pelmo") for the web server: its health check.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace RestClient {
class Connection;
}

// Set by "--skip-validate": the maker's server's certificate is not verified.
extern std::atomic<bool> g_skip_validate;

// Shared by the status task and the request handlers: the client keeps one connection to the
// server for its health checks, one check at a time; a check that finds it busy opens one of its own.
class ServerApiClient {
  public:
    explicit ServerApiClient(std::string serverUrl);
    ~ServerApiClient();
    ServerApiClient(const ServerApiClient&) = delete;
    ServerApiClient& operator=(const ServerApiClient&) = delete;

    // Headers "Accept", "Content-Type", "Connection" and "Host", a 10 s time-out, redirects
    // followed, peer verification unless "--skip-validate" was given.
    void prepareRequest(RestClient::Connection& connection) const;

    // True when GET <base path>/healthCheck answers 200, false for any other status or failure
    // code. Throws std::runtime_error "Timeout was reached" (code 28), "Couldn't connect to host"
    // (code 7), "CURL init error", or, when the server URL does not parse, a text that says so.
    bool healthCheck();

    const std::string& host() const { return m_host; }  // empty when the URL does not parse

  private:
    // A new connection to the server; throws "CURL init error" when libcurl cannot be set up.
    std::unique_ptr<RestClient::Connection> connect() const;

    std::string m_serverUrl;
    std::string m_schemePrefix;  // "https://"
    std::string m_host;
    bool m_parsed = false;
    std::string m_basePath = "/api/pelmo";
    std::string m_healthCheckPath = m_basePath + "/healthCheck";
    int m_timeout = 10;  // seconds
    std::mutex m_connectionMutex;
    std::unique_ptr<RestClient::Connection> m_connection;  // opened by the first check
};
