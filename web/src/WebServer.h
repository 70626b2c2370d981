// The unit's HTTP server on port 8000: the civetweb context, the route table, the status task
// that keeps the live status while event-stream clients are connected, and the locks the routes
// share.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "Result.h"
#include "ServerApiClient.h"

struct mg_context;

class WebServer {
  public:
    static constexpr int kPort = 8000;
    static constexpr int kWorkerThreads = 16;
    // Event-stream clients each hold a worker for as long as they stay: at most this many are
    // served, so that the other routes always keep workers.
    static constexpr int kMaxEventClients = kWorkerThreads / 2;

    // Starts civetweb and the status task; throws std::runtime_error "Failed to start CivetWeb
    // server" when civetweb does not start.
    explicit WebServer(uint64_t imei);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    void requestStop() { m_stop = true; }
    bool stopRequested() const { return m_stop; }

    // Under the status mutex: copies the stored value of key into out; false when there is none.
    bool statusValue(const std::string& key, std::string& out);
    void asyncEventLoop();

    // The health check of the maker's server; a failure becomes the result's error.
    Result checkServerHealth();
    // {"error", "online", "server_host"} of one health check; "server_host" is empty when the
    // server URL does not parse.
    nlohmann::json healthStatus();
    // The status document: the health status and "ping".
    nlohmann::json buildOnlineStatus();

    // An event-stream client counts while its handler runs; false (nothing counted) when
    // kMaxEventClients are already served.
    bool addEventClient();
    void removeEventClient() { --m_eventClients; }

    uint64_t imei() const { return m_imei; }
    // Taken by the settings routes over reload, setters, save and the answer's content.
    std::mutex& settingsMutex() { return m_settingsMutex; }
    // One log archive at a time: each removes the earlier archives and writes a new one.
    std::mutex& archiveMutex() { return m_archiveMutex; }
    // One camera shot at a time: each removes the earlier shot before its script runs.
    std::mutex& camshotMutex() { return m_camshotMutex; }

  private:
    void statusEventLoop();

    ServerApiClient m_apiClient;
    uint64_t m_imei;
    mg_context* m_context = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_eventClients{0};
    std::mutex m_statusMutex;
    std::unordered_map<std::string, std::string> m_status;
    int m_port = kPort;
    int m_workerThreads = kWorkerThreads;
    int m_connectionQueue = 8;
    int m_requestTimeoutMs = 10000;
    std::future<void> m_statusTask;
    std::mutex m_settingsMutex;
    std::mutex m_archiveMutex;
    std::mutex m_camshotMutex;
};

// The well-known hosts whose reachability tells that the internet is there (board configuration).
const std::vector<std::string>& probe_hosts();
