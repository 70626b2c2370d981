// The barrier between route handlers and civetweb's C frames: no exception crosses it.
#pragma once

#include <exception>

struct mg_connection;

// Logs the text and answers 500 {"error": text} when no answer was begun yet; gives 500.
int answer_internal_error(mg_connection* conn, const char* what) noexcept;

template <int (*Handler)(mg_connection*, void*)>
int guarded(mg_connection* conn, void* data) noexcept {
    try {
        return Handler(conn, data);
    } catch (const std::exception& e) {
        return answer_internal_error(conn, e.what());
    } catch (...) {
        return answer_internal_error(conn, "unknown error");
    }
}
