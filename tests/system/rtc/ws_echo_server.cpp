// Test server: echoes every WebSocket message and reports paths and messages as lines on stdout.
// Arguments: port and "tls" or "plain". Runs until stdin closes.
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "rtc/rtc.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: rtc_ws_echo_server PORT tls|plain\n";
        return 2;
    }
    // Static, so that say can use it without a capture and be copied into the handlers.
    static std::mutex out;
    auto say = [](const std::string& line) {
        std::lock_guard<std::mutex> lock(out);
        std::cout << line << std::endl;
    };
    rtc::WebSocketServerConfiguration config;
    config.port = uint16_t(std::stoi(argv[1]));
    // Any word other than "tls" selects plain WebSocket.
    config.enableTls = std::string(argv[2]) == "tls";
    config.bindAddress = "127.0.0.1";
    rtc::WebSocketServer server(config);
    std::mutex mutex;
    std::vector<std::shared_ptr<rtc::WebSocket>> clients;
    server.onClient([&](std::shared_ptr<rtc::WebSocket> ws) {
        // The handlers are stored in the socket, so they hold it weakly; a shared pointer would
        // make it own itself.
        std::weak_ptr<rtc::WebSocket> weak = ws;
        ws->onOpen([weak, say] {
            if (auto ws = weak.lock())
                say("PATH " + ws->path().value_or(""));
        });
        ws->onMessage(
            [weak, say](rtc::binary b) {
                say("MSG binary " + std::to_string(b.size()));
                if (auto ws = weak.lock())
                    ws->send(b);
            },
            [weak, say](std::string s) {
                say("MSG text " + s);
                if (auto ws = weak.lock())
                    ws->send(s);
            });
        // Keeps the connection open after this callback returns, since the library closes a socket
        // whose last reference goes. Entries stay until exit, even for clients that have left.
        std::lock_guard<std::mutex> lock(mutex);
        clients.push_back(ws);
    });
    // Reports the port actually bound, so a caller may pass 0 and read the choice here.
    say("READY " + std::to_string(server.port()));
    // Input is discarded; the loop just waits for stdin to close.
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
