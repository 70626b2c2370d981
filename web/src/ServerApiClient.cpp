#include "ServerApiClient.h"

#include <restclient-cpp/connection.h>
#include <restclient-cpp/restclient.h>

#include <stdexcept>

#include "network/URLParser.h"
#include "vornapp/Logger.h"

std::atomic<bool> g_skip_validate{false};

ServerApiClient::ServerApiClient(std::string serverUrl) : m_serverUrl(std::move(serverUrl)) {
    RestClient::init();  // before the server's threads start; connect() checks its result
    if (const auto url = URLParser::parse_url(m_serverUrl)) {
        m_schemePrefix = url->scheme + "://";
        m_host = url->host;
        m_parsed = true;
    } else {
        vornapp::Logger::log(4, "server URL '%s' does not parse", m_serverUrl.c_str());
    }
}

ServerApiClient::~ServerApiClient() = default;

std::unique_ptr<RestClient::Connection> ServerApiClient::connect() const {
    if (RestClient::init() != 0)
        throw std::runtime_error("CURL init error");
    return std::make_unique<RestClient::Connection>(m_schemePrefix + m_host);
}

void ServerApiClient::prepareRequest(RestClient::Connection& connection) const {
    connection.SetHeaders({{"Accept", "*/*"},
                           {"Content-Type", "application/json"},
                           {"Connection", "keep-alive"},
                           {"Host", m_host}});
    connection.SetTimeout(m_timeout);
    connection.FollowRedirects(true);
    // The flag is read for each connection prepared, so a change applies from the next request on.
    connection.SetVerifyPeer(!g_skip_validate);
}

bool ServerApiClient::healthCheck() {
    if (!m_parsed)
        throw std::runtime_error("Server URL does not parse: '" + m_serverUrl + "'");
    std::unique_lock<std::mutex> lock(m_connectionMutex, std::try_to_lock);
    std::unique_ptr<RestClient::Connection> own;
    if (!lock.owns_lock())
        own = connect();
    else if (!m_connection)
        m_connection = connect();
    RestClient::Connection& connection = own ? *own : *m_connection;
    const std::string base = m_schemePrefix + m_host;
    prepareRequest(connection);
    connection.SetHeaders({{"Host", m_host}});  // the health check sends Host alone
    vornapp::Logger::log(1, "Host URL: '%s'", base.c_str());
    vornapp::Logger::log(1, "GET (%s)", m_healthCheckPath.c_str());
    const RestClient::Response response = connection.get(m_healthCheckPath);
    vornapp::Logger::log(1, "Response (%li): '%s'", static_cast<long>(response.code), response.body.c_str());
    if (response.code == 28)
        throw std::runtime_error("Timeout was reached");
    if (response.code == 7)
        throw std::runtime_error("Couldn't connect to host");
    return response.code == 200;
}
