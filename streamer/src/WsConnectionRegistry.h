// The local relay's connections by the name in their path; the latest connection of a name wins.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <rtc/rtc.hpp>

class WsConnectionRegistry {
  public:
    void add(const std::string& name, std::shared_ptr<rtc::WebSocket> socket);
    // The socket registered under the name, or null.
    std::shared_ptr<rtc::WebSocket> find(const std::string& name);
    // Erases the name while it still holds this socket: a connection replaced under its name by
    // a newer one leaves the newer one registered when it closes.
    void remove(const std::string& name, const std::shared_ptr<rtc::WebSocket>& socket);

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<rtc::WebSocket>> sockets_;
};
