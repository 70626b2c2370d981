// The update server's REST API. Every call takes the session's response document: the parsed body
// of a 200 answer that has one replaces it, any other outcome leaves it as it was.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace RestClient {
class Connection;
}

// Throws the JSON library's type error "type must be number, but is ..." unless value is a number.
void require_number(const nlohmann::json& value);

// What the session reads from the version answer: "forcedUpdate" (true only as the boolean true),
// "firmwareVersion" (a number; its value is not used) and "url" (a text, read whether or not the
// update is forced). A null document becomes an object and missing keys are added as null; any
// other document or a value of the wrong type throws the JSON library's type error.
struct VersionAnswer {
    bool forced;
    std::string url;
};
VersionAnswer read_version_answer(nlohmann::json& document);

class HttpClientI {
  public:
    virtual ~HttpClientI() = default;
    virtual void login(const std::string& /*name*/, const std::string& /*password*/,
                       nlohmann::json& /*document*/) {}
    virtual void getSettings(nlohmann::json& /*document*/) {}
    virtual void postVersion(uint64_t /*version*/, nlohmann::json& /*document*/) {}
    virtual void getConfig(nlohmann::json& /*document*/) {}
    virtual void postStatus(const std::string& /*message*/, uint64_t /*code*/, nlohmann::json& /*document*/) {
    }
};

// Over restclient-cpp, with one connection to the server kept for all its requests (one thread
// at a time). A transfer time-out throws vornapp::http_error "Timeout was reached", any other
// answer but 200 the code's vornapp::http_error; answers that lack what is read from them throw
// the JSON library's errors.
class CurlClient : public HttpClientI {
  public:
    explicit CurlClient(std::string baseUrl);
    ~CurlClient() override;

    // Headers, time-out, redirects and peer check of every request.
    void prepareRequest(RestClient::Connection& connection);

    void login(const std::string& name, const std::string& password, nlohmann::json& document) override;
    void getSettings(nlohmann::json& document) override;
    void postVersion(uint64_t version, nlohmann::json& document) override;
    void getConfig(nlohmann::json& document) override;
    void postStatus(const std::string& message, uint64_t code, nlohmann::json& document) override;

  private:
    // Sends the request (a POST when body is given); true when a 200 answer's body replaced document.
    bool request(const std::string& path, const nlohmann::json* body, nlohmann::json& document);

    std::string m_baseUrl;
    int m_timeout = 10;  // seconds
    std::string m_token;
    std::unique_ptr<RestClient::Connection> m_connection;  // opened by the first request
};
