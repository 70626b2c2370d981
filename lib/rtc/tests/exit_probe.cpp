// A process that ends while the library's threads are busy: a callback running, a WebSocket
// connection open (its client is a plain socket here, so that only the library's threads run
// the connection), an ICE agent made. Its first exit handler, registered before the library
// starts its threads, runs after the library's own handlers, where the destructors of statics
// made as early run: it prints whether the running callback had ended and which of the library's
// threads (named "rtc-...") were left. Then the connection and the peer connection are destroyed
// by their statics' destructors, after the library's threads stopped.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "rtc/rtc.hpp"

namespace {

struct LastWords {
    ~LastWords() { std::printf("exit done\n"); }
} lastWords;  // made first, so destroyed last

std::shared_ptr<rtc::WebSocket> connection;
std::shared_ptr<rtc::PeerConnection> peer;
std::mutex mutex;
std::condition_variable cv;
bool opened = false;
std::atomic<bool> callbackEnded{false};

std::string libraryThreads() {
    std::string names;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* task = ::readdir(tasks)) {
            std::string name;
            std::ifstream(std::string("/proc/self/task/") + task->d_name + "/comm") >> name;
            if (name.rfind("rtc-", 0) == 0)
                names += " " + name;
        }
        ::closedir(tasks);
    }
    return names;
}

void atExit() {
    std::printf("callback ended: %s\n", callbackEnded ? "yes" : "no");
    // A joined thread leaves the task list a moment after its join returns.
    std::string left = libraryThreads();
    for (int i = 0; i < 100 && !left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        left = libraryThreads();
    }
    std::printf("library threads left:%s\n", left.empty() ? " none" : left.c_str());
}

// A WebSocket client's opening handshake, from a plain TCP socket; the socket is left open.
bool connectClient(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request =
        "GET /probe HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
        "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Sec-WebSocket-Version: 13\r\n\r\n";
    return fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
           ::write(fd, request.data(), request.size()) == ssize_t(request.size());
}

}  // namespace

int main() {
    std::atexit(atExit);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    rtc::WebSocketServer::Configuration config;
    config.port = 0;
    config.bindAddress = "127.0.0.1";
    // Never destroyed: it would wait for its connections to end, after the library stopped.
    auto* server = new rtc::WebSocketServer(config);
    server->onClient([](std::shared_ptr<rtc::WebSocket> ws) {
        connection = ws;
        ws->onOpen([] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                opened = true;
            }
            cv.notify_all();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // still running at exit
            callbackEnded = true;
        });
    });
    peer = std::make_shared<rtc::PeerConnection>();  // an ICE agent on the library's GLib thread
    peer->createDataChannel("probe");
    if (!connectClient(server->port())) {
        std::printf("no connection to the server\n");
        return 1;
    }

    std::unique_lock<std::mutex> lock(mutex);
    if (!cv.wait_for(lock, std::chrono::seconds(30), [] { return opened; })) {
        std::printf("the connection did not open\n");
        return 1;
    }
    std::printf("exiting\n");
    return 0;
}
