#include "EventStream.h"

#include <civetweb.h>

#include <nlohmann/json.hpp>

#include "Http.h"
#include "Routes.h"
#include "WebServer.h"
#include "core/Sleep.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using vornapp::Logger;

namespace {

constexpr char kStreamHeader[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
    "Connection: keep-alive\r\nAccess-Control-Allow-Origin: *\r\n\r\n";

// Counts the client while the handler runs, however it ends.
class EventClient {
  public:
    explicit EventClient(WebServer* server) : m_server(server) {
        m_admitted = m_server == nullptr || m_server->addEventClient();
    }
    ~EventClient() {
        // A refused client gives nothing back, so each removeEventClient pairs with an
        // addEventClient that returned true.
        if (m_server != nullptr && m_admitted)
            m_server->removeEventClient();
    }
    bool admitted() const { return m_admitted; }

  private:
    WebServer* m_server;
    bool m_admitted;
};

}  // namespace

void format_sse_event(std::string& text, const std::string& name, const std::string& data) {
    text += "event: " + name + "\r\n";
    text += "data: " + data + "\r\n\r\n";
}

int handle_events(mg_connection* conn, void* data) {
    auto* server = static_cast<WebServer*>(data);
    EventClient client(server);
    if (!client.admitted()) {
        Logger::log(3, "Event stream refused: %d clients already", WebServer::kMaxEventClients);
        return send_json(conn, 503, nlohmann::json{{"error", "Too many event-stream clients"}});
    }
    std::string text;
    text.reserve(1024);
    mg_printf(conn, "%s", kStreamHeader);
    // The flag is read once a round, so a stop may be noticed only after the two-second sleep.
    while (vornapp::Globals::m_threads_started) {
        try {
            text.clear();
            format_sse_event(text, "heartbeat", "");
            std::string status;
            if (server != nullptr && server->statusValue("online", status))
                format_sse_event(text, "online", status);
        } catch (const std::exception& e) {
            Logger::log(4, "Error: %s", e.what());
            break;
        }
        if (mg_write(conn, text.data(), text.size()) < 1) {
            Logger::log(3, "Client disconnected");
            break;
        }
        vornapp::sleep_ms(2000);
    }
    return 200;
}
