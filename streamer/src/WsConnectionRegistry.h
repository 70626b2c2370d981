// The local relay's connections by the name in their path; the latest connection of a name wins.
#pragma once

#include <memory>
#include <string>

#include <rtc/rtc.hpp>

#include "SharedMap.h"

class WsConnectionRegistry {
  public:
    void add(const std::string& name, std::shared_ptr<rtc::WebSocket> socket) {
        m_sockets.put(name, std::move(socket));
    }
    // The socket registered under the name, or null.
    std::shared_ptr<rtc::WebSocket> find(const std::string& name) const { return m_sockets.find(name); }
    // Erases the name while it still holds this socket: a connection replaced under its name by
    // a newer one leaves the newer one registered when it closes.
    void remove(const std::string& name, const std::shared_ptr<rtc::WebSocket>& socket) {
        m_sockets.erase(name, socket.get());
    }

  private:
    SharedMap<std::string, rtc::WebSocket> m_sockets;
};
