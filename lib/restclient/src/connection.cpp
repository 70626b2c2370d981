/*
 * Sends HTTP requests through one libcurl handle that lives as long as its connection. The setters
 * only store values; perform(), shared by get() and post(), applies them afresh for each request,
 * so a change takes effect with the next one. It builds the header list first, then configures the
 * handle, runs the transfer and collects the body through write_body(). Rejected headers and
 * failed transfers come back as a Response made by failure(), while a handle that cannot be
 * created makes the constructor throw.
 */
#include "restclient-cpp/connection.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>
#include <stdexcept>

namespace RestClient {

namespace {

struct Body {
    std::string text;
    // Tells the size limit apart from other write errors, since libcurl reports the same code for
    // both.
    bool overflow = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<Body*>(user);
    const size_t n = size * count;
    // Tested before appending, so the text stays within the limit; a body of exactly max_body_size
    // bytes still passes.
    if (body->text.size() + n > Connection::max_body_size) {
        body->overflow = true;
        return 0;  // libcurl ends the transfer with CURLE_WRITE_ERROR
    }
    body->text.append(data, n);
    return n;
}

bool has_header(const HeaderFields& headers, const char* name) {
    for (const auto& header : headers) {
        // Header names ignore case, so "accept" in the set counts as Accept.
        if (strcasecmp(header.first.c_str(), name) == 0)
            return true;
    }
    return false;
}

// A header that could end its line early and smuggle another one in.
bool unsafe(const std::string& text) {
    // The explicit length 3 is needed: without it the string would end before the NUL, and NUL
    // would not be searched for.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

bool append(Slist& list, const std::string& line) {
    // On failure libcurl returns null and leaves the old list intact, still owned by list.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr)
        return false;
    // The grown list contains the old nodes, so ownership is given up first; a plain reset would
    // free them while they are in use.
    list.release();
    list.reset(grown);
    return true;
}

Response failure(int code, std::string reason) {
    Response response;
    response.code = code;
    response.body = std::move(reason);
    return response;
}

}  // namespace

Connection::Connection(const std::string& baseUrl) : m_curl(nullptr), m_baseUrl(baseUrl) {
    // The global set-up has to precede the first handle. If this throws, no handle exists, so
    // nothing is left to free.
    if (init() != 0 || (m_curl = curl_easy_init()) == nullptr)
        throw std::runtime_error("Couldn't initialize curl handle");
}

Connection::~Connection() {
    curl_easy_cleanup(m_curl);
}

void Connection::SetHeaders(HeaderFields headers) {
    m_headers = std::move(headers);
}

void Connection::SetTimeout(int seconds) {
    m_timeout = seconds;
}

void Connection::FollowRedirects(bool follow) {
    FollowRedirects(follow, -1);
}

void Connection::FollowRedirects(bool follow, int maxRedirects) {
    m_followRedirects = follow;
    m_maxRedirects = maxRedirects;
}

void Connection::SetVerifyPeer(bool verifyPeer) {
    m_verifyPeer = verifyPeer;
}

Response Connection::get(const std::string& uri) {
    return perform(uri, nullptr);
}

Response Connection::post(const std::string& uri, const std::string& data) {
    // The pointer, not the length, selects the method: an empty string still makes a POST with a
    // body of 0 bytes.
    return perform(uri, &data);
}

Response Connection::perform(const std::string& uri, const std::string* body) {
    Slist headers;
    for (const auto& [name, value] : m_headers) {
        // A colon would end the name early and turn the rest into the value. The checks run before
        // the handle is touched.
        if (name.empty() || name.find(':') != std::string::npos || unsafe(name) || unsafe(value))
            return failure(CURLE_BAD_FUNCTION_ARGUMENT, "Invalid header '" + name + "'");
        // "Name;" is libcurl's way to send a header with an empty value.
        if (!append(headers, value.empty() ? name + ";" : name + ": " + value))
            return failure(CURLE_OUT_OF_MEMORY, "Out of memory");
    }
    // "Name:" removes a header that libcurl would add by itself.
    for (const char* own : {"Accept", "Expect", "Content-Type"}) {
        if (!has_header(m_headers, own) && !append(headers, std::string(own) + ":"))
            return failure(CURLE_OUT_OF_MEMORY, "Out of memory");
    }

    // The handle keeps its connections and caches across the reset.
    CURL* curl = m_curl;
    // Clears the previous request's options; otherwise a GET after a POST could still carry the
    // POST settings.
    curl_easy_reset(curl);
    const std::string url = m_baseUrl + uri;
    Body received;
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for time-outs, which would affect the whole process when
    // several threads run requests.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(m_timeout > 0 ? m_timeout : 0));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, m_followRedirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(m_maxRedirects));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, m_verifyPeer ? 1L : 0L);
    // 2 requires the certificate to match the host name, 0 skips that check.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, m_verifyPeer ? 2L : 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    if (body != nullptr) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so the body must live until the transfer
        // ends. The explicit size lets it contain NUL bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    }

    const CURLcode result = curl_easy_perform(curl);
    // Nothing that lives only for this call may stay set on the handle.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    // error is a local array, and libcurl would otherwise keep a pointer to it after the return.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (result != CURLE_OK) {
        if (received.overflow)
            return failure(result, "Response body larger than " + std::to_string(max_body_size) + " bytes");
        // libcurl may leave the buffer empty, in which case the general text for the code is used.
        return failure(result, error[0] != '\0' ? error : curl_easy_strerror(result));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    Response response;
    // An HTTP error status is still a completed transfer: a 404 arrives here with its code and
    // body.
    response.code = static_cast<int>(status);
    response.body = std::move(received.text);
    return response;
}

}  // namespace RestClient
