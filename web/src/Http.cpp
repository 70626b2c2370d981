#include "Http.h"

#include <civetweb.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "vornapp/Logger.h"

using nlohmann::json;

int send_json_headers(mg_connection* conn, int status) {
    const int begun = mg_response_header_start(conn, status);
    mg_response_header_add(conn, "Content-Type", "application/json", -1);
    mg_response_header_add(conn, "Access-Control-Allow-Origin", "*", -1);
    // Gives the result of the start call, not of the header calls, because the exception guard
    // writes a body only when that start succeeded.
    return begun;
}

int send_ok_headers(mg_connection* conn, const char* contentType) {
    mg_response_header_start(conn, 200);
    mg_response_header_add(conn, "Content-Type", contentType, -1);
    return mg_response_header_add(conn, "Access-Control-Allow-Origin", "*", -1);
}

int send_body(mg_connection* conn, const void* data, size_t length) {
    const std::string size = std::to_string(length);
    mg_response_header_add(conn, "Content-Length", size.c_str(), -1);
    mg_response_header_send(conn);
    return mg_write(conn, data, length);
}

std::string answer_text(const json& doc) {
    return doc.dump(0, ' ', false, json::error_handler_t::replace);
}

std::string compact_text(const json& doc) {
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

int send_json(mg_connection* conn, int status, const json& doc) {
    // The text is made before the answer begins, so an exception while making it leaves the
    // connection free for an error answer.
    const std::string text = answer_text(doc);
    send_json_headers(conn, status);
    send_body(conn, text.data(), text.size());
    return status;
}

int send_plain(mg_connection* conn, int status, const std::string& text, bool withLength) {
    mg_response_header_start(conn, status);
    mg_response_header_add(conn, "Content-Type", "text/plain", -1);
    mg_response_header_add(conn, "Access-Control-Allow-Origin", "*", -1);
    if (withLength) {
        send_body(conn, text.data(), text.size());
    } else {
        mg_response_header_send(conn);
        mg_write(conn, text.data(), text.size());
    }
    return status;
}

std::optional<uint64_t> parse_content_length(const char* text, uint64_t max) {
    if (text == nullptr)
        return std::nullopt;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p < '0' || *p > '9')
        return std::nullopt;
    uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Digits stop counting once value exceeds max, so it stays below max * 10 + 10. With max
        // 65536, "99999999" stops growing at 99999 and is reported as 65537.
        if (value <= max)  // past max the rest only has to be digits
            value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '\0')
        return std::nullopt;
    return value > max ? max + 1 : value;
}

json parse_json_body(const std::string& text) {
    // The parser keeps its own stack; the callback stops it before a level too deep is built.
    return json::parse(text, [](int depth, json::parse_event_t event, json&) {
        if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
            depth >= kMaxBodyDepth)
            throw std::invalid_argument("body nested deeper than " + std::to_string(kMaxBodyDepth) +
                                        " levels");
        return true;
    });
}

namespace {

enum class BodyRead { Whole, Short, Late };

// Reads the rest of the request body into out (nothing kept when out is null), at most until it
// holds want bytes. One byte per read: mg_read waits until the whole request is filled, so only
// single-byte reads let the time limit be checked while a client trickles; what civetweb has
// buffered already comes without a system call.
BodyRead read_body(mg_connection* conn, size_t want, std::string* out) {
    const auto deadline = std::chrono::steady_clock::now() + kBodyTime;
    size_t got = 0;
    char byte;
    while (got < want) {
        if (std::chrono::steady_clock::now() > deadline)
            return BodyRead::Late;
        if (mg_read(conn, &byte, 1) != 1)
            return BodyRead::Short;
        ++got;
        if (out != nullptr)
            out->push_back(byte);
    }
    return BodyRead::Whole;
}

// civetweb's own error answer marks the connection to be closed, so that it does not read the
// rest of the body after the handler, as it does after any other answer.
int answer_and_close(mg_connection* conn, int status, const std::string& text) {
    vornapp::Logger::log(3, "%s: answered %d, connection closed", text.c_str(), status);
    mg_send_http_error(conn, status, "%s", text.c_str());
    return status;
}

int answer_late(mg_connection* conn) {
    return answer_and_close(conn, 408,
                            "Request body not complete within " + std::to_string(kBodyTime.count()) + " s");
}

}  // namespace

bool discard_request_body(mg_connection* conn) {
    if (read_body(conn, SIZE_MAX, nullptr) != BodyRead::Late)
        return true;
    answer_late(conn);
    return false;
}

RequestBody read_request_body(mg_connection* conn) {
    RequestBody result;
    const auto length = parse_content_length(mg_get_header(conn, "Content-Length"), kMaxRequestBody);
    if (!length || *length < 1) {
        if (!discard_request_body(conn)) {  // a chunked body, say
            result.status = 408;
            return result;
        }
        result.status = send_plain(conn, 400, "Invalid Content-Length");
        return result;
    }
    if (*length > kMaxRequestBody) {
        result.status = answer_and_close(conn, 413, "Request body too large");
        return result;
    }
    std::string body;
    body.reserve(*length);
    switch (read_body(conn, *length, &body)) {
        case BodyRead::Late:
            result.status = answer_late(conn);
            return result;
        case BodyRead::Short:
            result.status = send_plain(conn, 400, "Failed to read full request body");
            return result;
        case BodyRead::Whole:
            break;
    }
    body.resize(std::strlen(body.c_str()));
    result.body = std::move(body);
    result.status = 200;
    return result;
}
