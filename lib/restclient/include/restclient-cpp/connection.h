// A connection to one base URL: requests go to the base URL followed by their path, over HTTP or
// HTTPS only. The TCP (and TLS) connection is kept between requests and used again by the next
// one; when the server has closed it meanwhile, the request goes over a new one. One connection
// is used by one thread at a time; separate connections may run at once.
#pragma once

#include <cstddef>
#include <string>

#include "restclient-cpp/restclient.h"

typedef void CURL;

namespace RestClient {

class Connection {
  public:
    // Largest response body taken; a longer one fails the transfer with code 23.
    static constexpr size_t max_body_size = 4 * 1024 * 1024;

    explicit Connection(const std::string& baseUrl);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Replaces the header set. Only these headers go out, besides Host (unless the set has one)
    // and the body's Content-Length: libcurl's own Accept, Expect and form Content-Type are left
    // out. A name or value holding CR, LF or NUL fails the request with code 43, unsent.
    void SetHeaders(HeaderFields headers);
    // Limit for the whole request in seconds; 0 (the default) waits without a limit.
    void SetTimeout(int seconds);
    // Follows redirects (off by default), without a limit or up to maxRedirects (-1: none).
    void FollowRedirects(bool follow);
    void FollowRedirects(bool follow, int maxRedirects);
    // Checks the server's certificate and name (the default); off accepts any certificate.
    void SetVerifyPeer(bool verifyPeer);

    Response get(const std::string& uri);
    // Sends data as the body; its type is the set's Content-Type, if any.
    Response post(const std::string& uri, const std::string& data);

  private:
    Response perform(const std::string& uri, const std::string* body);

    CURL* m_curl;
    std::string m_baseUrl;
    HeaderFields m_headers;
    int m_timeout = 0;
    bool m_followRedirects = false;
    int m_maxRedirects = -1;
    bool m_verifyPeer = true;
};

}  // namespace RestClient
