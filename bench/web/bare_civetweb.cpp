// The floor of the web benchmark: civetweb with the unit's options and nothing else, answering
// fixed bytes with the same headers as the unit's routes, and an event stream that writes a
// heartbeat every 2 s. usage: web_bench_bare PORT VERSION_BODY_FILE SETTINGS_BODY_FILE
#include <civetweb.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Answers two JSON routes with bodies read once at start, and keeps an event stream open with
// periodic heartbeats. The main thread registers the handlers and then only waits, while
// civetweb's worker threads run them. This flag is the one piece of changing state they share: a
// signal clears it, the event loops and the main loop see that, and the server is then stopped.
std::atomic<bool> g_running{true};

// Only stores to the flag, since stopping the server from within a signal handler would not be
// signal-safe.
void on_signal(int) {
    g_running = false;
}

std::string read_all(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// data is the string given at registration; it is read without a lock, so it must stay unchanged
// while the server runs.
int answer(mg_connection* conn, void* data) {
    const auto* body = static_cast<const std::string*>(data);
    const std::string length = std::to_string(body->size());
    mg_response_header_start(conn, 200);
    mg_response_header_add(conn, "Content-Type", "application/json", -1);
    mg_response_header_add(conn, "Access-Control-Allow-Origin", "*", -1);
    mg_response_header_add(conn, "Content-Length", length.c_str(), -1);
    mg_response_header_send(conn);
    mg_write(conn, body->data(), body->size());
    return 200;
}

// Each open stream occupies one of the 16 worker threads until the client goes away or the flag is
// cleared.
int events(mg_connection* conn, void*) {
    mg_printf(conn, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n\r\n");
    static const char kBeat[] = "event: heartbeat\r\ndata: \r\n\r\n";
    // sizeof counts the terminating NUL, which must not be sent. A result of zero or less from
    // mg_write means the connection is gone and ends the stream.
    while (g_running && mg_write(conn, kBeat, sizeof(kBeat) - 1) > 0)
        for (int i = 0; i < 20 && g_running; ++i)
            usleep(100000);
    return 200;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT VERSION_BODY_FILE SETTINGS_BODY_FILE\n", argv[0]);
        return 2;
    }
    static std::string version = read_all(argv[2]), settings = read_all(argv[3]);
    const char* options[] = {"listening_ports",    argv[1], "num_threads", "16", "connection_queue", "8",
                             "request_timeout_ms", "10000", nullptr};
    mg_callbacks callbacks{};
    mg_context* ctx = mg_start(&callbacks, nullptr, options);
    if (ctx == nullptr)
        return 1;
    mg_set_request_handler(ctx, "/api/version", answer, &version);
    mg_set_request_handler(ctx, "/api/settings", answer, &settings);
    mg_set_request_handler(ctx, "/api/events", events, nullptr);
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    std::printf("listening on %s\n", argv[1]);
    // Output to a pipe or file is buffered, so a script waiting for this line would not see it
    // without the flush.
    std::fflush(stdout);
    while (g_running)
        usleep(100000);
    // mg_stop waits for the workers, which works because the cleared flag also ends the event
    // streams.
    mg_stop(ctx);
    return 0;
}
