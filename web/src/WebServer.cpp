#include "WebServer.h"

#include <civetweb.h>

#include <stdexcept>

#include "Http.h"
#include "RouteGuard.h"
#include "Routes.h"
#include "core/Sleep.h"
#include "network/Reachability.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using nlohmann::json;
using vornapp::Globals;
using vornapp::Logger;

namespace {

struct Route {
    const char* path;
    mg_request_handler handler;
};

const Route kRoutes[] = {
    {"/api/imei", guarded<handle_get_imei>},
    {"/api/version", guarded<handle_get_version>},
    {"/api/saveSettings", guarded<handle_save_settings, true>},
    {"/api/settings", guarded<handle_get_settings>},
    {"/api/csiFrameFormats", guarded<handle_get_csi_frame_formats>},
    {"/api/usbFrameFormats", guarded<handle_get_usb_frame_formats>},
    {"/api/networkInterfaces", guarded<handle_get_network_interfaces>},
    {"/api/isOnline", guarded<handle_is_online>},
    {"/api/healthCheck", guarded<handle_health_check>},
    {"/api/events", guarded<handle_events>},
    {"/api/restart", guarded<handle_restart>},
    {"/api/camshot", guarded<handle_camshot>},
    {"/api/logsArchive", guarded<handle_logs_archive>},
    {"/api/localId", guarded<handle_get_local_id>},
    {"/api/streamInfo", guarded<handle_get_stream_info>},
    {"/api/connectionInfo", guarded<handle_get_connection_info>},
    {"/api/tools/mstool/backup", guarded<handle_mstool_backup>},
    {"/api/tools/mstool/flash", guarded<handle_mstool_flash>},
    {"/api/tools/mstool/original", guarded<handle_mstool_original>},
    {"/api/tools/mstool/restore", guarded<handle_mstool_restore>},
    {"/api/tools/starlink/status", guarded<handle_starlink_status>},
};

}  // namespace

const std::vector<std::string>& probe_hosts() {
    return Globals::m_board_config->probeHosts;
}

WebServer::WebServer(uint64_t imei)
    : m_apiClient(Globals::m_parameters_constants->serverUrl()), m_imei(imei) {
    // The options array holds bare pointers into these strings, so they must be named variables
    // that live until mg_start returns.
    const std::string port = std::to_string(m_port), threads = std::to_string(m_workerThreads),
                      queue = std::to_string(m_connectionQueue), timeout = std::to_string(m_requestTimeoutMs);
    const char* options[] = {"listening_ports",    port.c_str(),       "num_threads",
                             threads.c_str(),      "connection_queue", queue.c_str(),
                             "request_timeout_ms", timeout.c_str(),    nullptr};
    mg_callbacks callbacks{};
    m_context = mg_start(&callbacks, nullptr, options);
    if (m_context == nullptr)
        throw std::runtime_error("Failed to start CivetWeb server");
    // Set before the task starts: its loop tests this flag first and would end at once on 0.
    Globals::m_threads_started = 1;
    try {
        // When the constructor throws, the destructor does not run, so a task that cannot start
        // has to be answered by stopping civetweb here.
        asyncEventLoop();
    } catch (...) {
        Globals::m_threads_started = 0;
        mg_stop(m_context);
        throw;
    }
    for (const auto& route : kRoutes)
        mg_set_request_handler(m_context, route.path, route.handler, this);
    Logger::log(2, "Server running at http://0.0.0.0:%d", m_port);
}

WebServer::~WebServer() {
    // Both flags change before mg_stop, which waits for running handlers: one that loops until
    // told to stop must be able to see them.
    Globals::m_threads_started = 0;
    m_stop = true;
    mg_stop(m_context);
    // The task uses members of this object, so it must end first. The wait can take the rest of a
    // 2 s sleep plus a check already under way.
    if (m_statusTask.valid())
        m_statusTask.wait();
    Logger::log(1, "Server stopped");
}

bool WebServer::statusValue(const std::string& key, std::string& out) {
    std::lock_guard<std::mutex> lock(m_statusMutex);
    auto it = m_status.find(key);
    if (it == m_status.end())
        return false;
    out = it->second;
    return true;
}

// Call it once per object: assigning over the future of a running std::async task blocks until
// that task ends.
void WebServer::asyncEventLoop() {
    m_statusTask = std::async(std::launch::async, [this] { statusEventLoop(); });
}

bool WebServer::addEventClient() {
    // Counting first and testing the result keeps two simultaneous callers from both taking the
    // last place. With a limit of 8, the ninth caller gets 9, takes it back and is refused.
    if (++m_eventClients > kMaxEventClients) {
        --m_eventClients;
        return false;
    }
    return true;
}

// The status document costs a request to the maker's server and a reachability probe: it is only
// built while someone listens, and every client reads the same stored text.
void WebServer::statusEventLoop() {
    while (Globals::m_threads_started) {
        vornapp::sleep_ms(2000);
        if (m_eventClients == 0)
            continue;
        // Built before the lock is taken, so a slow server or probe does not hold up statusValue.
        const std::string text = compact_text(buildOnlineStatus());
        std::lock_guard<std::mutex> lock(m_statusMutex);
        m_status["online"] = text;
    }
}

Result WebServer::checkServerHealth() {
    try {
        return Result::ok(m_apiClient.healthCheck());
    } catch (const std::exception& e) {
        Logger::log(4, "%s", e.what());
        return Result::err(e.what());
    }
}

json WebServer::healthStatus() {
    const Result health = checkServerHealth();
    return json{{"server_host", m_apiClient.host()},
                {"online", health.is_ok() && health.unwrap()},
                {"error", health.is_ok() ? std::string() : health.unwrap_err()}};
}

json WebServer::buildOnlineStatus() {
    json status = healthStatus();
    // Probed even when the health check failed, so a client can tell a server that is down from a
    // missing internet connection.
    status["ping"] = is_connected(probe_hosts());
    return status;
}
