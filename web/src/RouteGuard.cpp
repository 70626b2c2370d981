#include "RouteGuard.h"

#include <string>

#include "Http.h"
#include "vornapp/Logger.h"

int answer_internal_error(mg_connection* conn, const char* what) noexcept {
    try {
        vornapp::Logger::log(4, "Error: %s", what);
        if (send_json_headers(conn, 500) == 0) {
            const std::string text = answer_text(nlohmann::json{{"error", what}});
            send_body(conn, text.data(), text.size());
        }
    } catch (...) {
        // Nothing more can be said to this client; civetweb closes the connection.
    }
    return 500;
}
