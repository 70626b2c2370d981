// The barrier between route handlers and civetweb's C frames: no exception crosses it. It also
// bounds the time a request body may take: a route that takes no body has it read and dropped
// first, under the same limit as a body read by its route (Http.h).
#pragma once

#include <exception>

#include "Http.h"

// Logs the text and answers 500 {"error": text} when no answer was begun yet; gives 500.
int answer_internal_error(mg_connection* conn, const char* what) noexcept;

template <int (*Handler)(mg_connection*, void*), bool TakesBody = false>
int guarded(mg_connection* conn, void* data) noexcept {
    try {
        if (!TakesBody && !discard_request_body(conn))
            return 408;
        return Handler(conn, data);
    } catch (const std::exception& e) {
        return answer_internal_error(conn, e.what());
    } catch (...) {
        return answer_internal_error(conn, "unknown error");
    }
}
