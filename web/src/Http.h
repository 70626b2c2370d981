// The answers every route writes, the JSON answer text, and the reading of request bodies.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

struct mg_connection;

// Largest request body taken; the settings store a save sends back is a few KiB.
constexpr size_t kMaxRequestBody = 64 * 1024;
// Deepest nesting of objects and arrays taken in a JSON body; the settings are a few levels deep.
// Whatever then walks a body recursively (a copy, a dump) goes at most this deep.
constexpr int kMaxBodyDepth = 32;
// A request body must have come whole within this time of its handler's start. A slower one is
// dropped: 408 and the connection closed, so that clients that trickle their bodies cannot hold
// the workers (civetweb's own time-out applies to each read only).
constexpr std::chrono::seconds kBodyTime{15};

// Status line, "Content-Type: application/json" and "Access-Control-Allow-Origin: *"; gives 0,
// or civetweb's error when an answer was begun already.
int send_json_headers(mg_connection* conn, int status);
// The same with status 200 and the given content type.
int send_ok_headers(mg_connection* conn, const char* contentType);
// "Content-Length", the end of the header block, then the data; gives mg_write's result.
int send_body(mg_connection* conn, const void* data, size_t length);

// An answer's JSON text: indent 0 (one member a line), keys sorted; text that is not valid UTF-8
// is replaced (U+FFFD), never raised.
std::string answer_text(const nlohmann::json& doc);
// Compact JSON text (no spaces, no line breaks), with the same replacement.
std::string compact_text(const nlohmann::json& doc);

// A whole JSON answer; gives the status.
int send_json(mg_connection* conn, int status, const nlohmann::json& doc);
// A whole text/plain answer, without Content-Length unless asked; gives the status.
int send_plain(mg_connection* conn, int status, const std::string& text, bool withLength = false);

// A Content-Length value: its number, or nothing for a value that is no plain decimal number
// (sign, junk, empty); a number above max (which must be below 2^60) is reported as max + 1, so
// no value overflows.
std::optional<uint64_t> parse_content_length(const char* text, uint64_t max);

// A request body as JSON. Throws the JSON library's parse error, or std::invalid_argument
// "body nested deeper than 32 levels" as soon as the parser meets a deeper object or array.
nlohmann::json parse_json_body(const std::string& text);

struct RequestBody {
    std::string body;  // the bytes read, up to the first zero byte
    int status = 400;  // 200, or the status of the error answer already sent (400, 408, 413)
};

// Reads the body that Content-Length announces, at most kMaxRequestBody bytes. Answers 400
// "Invalid Content-Length" (missing, 0, not a number), 413 "Request body too large" (and closes
// the connection unread), 400 "Failed to read full request body" (the client sent less) or 408
// (the body did not come within kBodyTime) itself.
RequestBody read_request_body(mg_connection* conn);

// For the routes that take no body: reads and drops the body that the request carries, if any.
// False when it did not come whole within kBodyTime; then 408 has been answered.
bool discard_request_body(mg_connection* conn);
