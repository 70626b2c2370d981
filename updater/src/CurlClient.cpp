#include <stdexcept>

#include "Answer.h"
#include "HttpClient.h"
#include "Options.h"
#include "core/Errors.h"
#include "network/URLParser.h"
#include "restclient-cpp/connection.h"
#include "restclient-cpp/restclient.h"
#include "vornapp/Logger.h"

using nlohmann::json;
using vornapp::Logger;

namespace {

// A timed-out transfer gives this value in place of an HTTP status; being below 100, it cannot be
// mistaken for one.
constexpr int kTransferTimedOut = 28;

// The value under key, null when it is missing, read without adding it; a document that is
// neither null nor an object throws the JSON library's type error.
const json& read_key(const json& document, const char* key) {
    // Static because a reference to it is returned and must outlive the call.
    static const json missing;
    if (document.is_object()) {
        const auto it = document.find(key);
        return it != document.end() ? *it : missing;
    }
    return document.is_null() ? missing : document[key];
}

}  // namespace

void require_number(const json& value) {
    // The library's own conversion would take a boolean as a number.
    if (!value.is_number())
        throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(),
                                       &value);
}

VersionAnswer read_version_answer(json& document) {
    // Indexing a non-const object adds a missing key as null. A missing or non-boolean
    // forcedUpdate therefore reads as false, while a missing firmwareVersion or url throws a type
    // error.
    const json& forced = document["forcedUpdate"];
    const bool isForced = forced.is_boolean() && forced.get<bool>();
    require_number(document["firmwareVersion"]);
    return {isForced, document["url"].get<std::string>()};
}

CurlClient::CurlClient(std::string baseUrl) : m_baseUrl(std::move(baseUrl)) {
    RestClient::init();  // libcurl set up once per process; request() checks the result
}

CurlClient::~CurlClient() = default;

void CurlClient::prepareRequest(RestClient::Connection& connection) {
    const auto url = URLParser::parse_url(m_baseUrl);
    RestClient::HeaderFields headers{
        {"Accept", "*/*"}, {"Content-Type", "application/json"}, {"Connection", "keep-alive"}};
    if (url)
        headers["Host"] = url->host;
    if (!m_token.empty())
        headers["Authorization"] = "Bearer " + m_token;
    connection.SetHeaders(headers);
    connection.SetTimeout(m_timeout);
    connection.FollowRedirects(true);
    connection.SetVerifyPeer(!Options::skipValidate);
}

bool CurlClient::request(const std::string& path, const json* body, json& document) {
    if (!m_connection) {
        if (RestClient::init() != 0)
            throw std::runtime_error("CURL init error");
        m_connection = std::make_unique<RestClient::Connection>(m_baseUrl);
    }
    prepareRequest(*m_connection);
    const RestClient::Response response =
        body != nullptr ? m_connection->post(path, body->dump()) : m_connection->get(path);
    Logger::log(2, "Status code: %d", response.code);
    if (response.code == kTransferTimedOut)
        throw vornapp::http_error("Timeout was reached");
    if (response.code != 200)
        throw vornapp::http_error(response.code);
    Logger::log(2, "Response: %s", mask_secrets(response.body).c_str());
    if (response.body.empty())
        return false;
    document = parse_answer(response.body);
    return true;
}

void CurlClient::login(const std::string& name, const std::string& password, json& document) {
    const json body{{"name", name}, {"pass", password}};
    // An empty answer leaves the earlier token in use; if accessToken is not a string, the
    // conversion throws before m_token changes.
    if (request("/login", &body, document))
        m_token = read_key(document, "accessToken").get<std::string>();
}

void CurlClient::getSettings(json& document) {
    // The null body makes this a GET on the path that login() posts to.
    request("/login", nullptr, document);
}

void CurlClient::postVersion(uint64_t version, json& document) {
    const json body{{"firmwareVersion", version}};
    if (request("/version", &body, document))
        require_number(read_key(document, "firmwareVersion"));  // its value is not used
}

void CurlClient::getConfig(json& document) {
    request("/config", nullptr, document);
}

void CurlClient::postStatus(const std::string& message, uint64_t code, json& document) {
    const json body{{"code", code}, {"msg", message}};
    request("/status", &body, document);
}
