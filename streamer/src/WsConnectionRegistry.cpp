#include "WsConnectionRegistry.h"

void WsConnectionRegistry::add(const std::string& name, std::shared_ptr<rtc::WebSocket> socket) {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_[name] = std::move(socket);
}

std::shared_ptr<rtc::WebSocket> WsConnectionRegistry::find(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sockets_.find(name);
    return it == sockets_.end() ? nullptr : it->second;
}

void WsConnectionRegistry::remove(const std::string& name, const std::shared_ptr<rtc::WebSocket>& socket) {
    std::shared_ptr<rtc::WebSocket> gone;  // released after the lock
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sockets_.find(name);
    if (it != sockets_.end() && it->second == socket) {
        gone = std::move(it->second);
        sockets_.erase(it);
    }
}
