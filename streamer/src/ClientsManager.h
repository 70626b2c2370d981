// The viewers by id: the one place through which signalling, media and telemetry reach them.
// Every operation holds the manager's (non-recursive) mutex; a visitor must not call the manager.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Client.h"

class ClientsManager {
  public:
    using Visitor = std::function<void(const std::string& id, std::shared_ptr<Client> client)>;

    // Keeps the client already stored under the id, if any.
    void add(const std::string& id, std::shared_ptr<Client> client);
    void remove(const std::string& id);
    // Removes the client of the id only while it is the one on this peer connection, so that a
    // removal queued for a connection that a new request replaced leaves the new client alone.
    void remove(const std::string& id, const std::weak_ptr<rtc::PeerConnection>& pc);
    // Removes, each with a log line, the clients whose peer connection is not connected within
    // Client::kConnectTimeout of their offer.
    void removeUnconnected(std::chrono::steady_clock::time_point now);
    unsigned size();
    bool empty();
    // Calls the visitor for every client; an exception from it is logged and ends the walk.
    void forEach(const Visitor& visitor);
    // Applies the viewer's answer; false when no client has the id.
    bool setRemoteDescription(const std::string& id, const rtc::Description& description);

  private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Client>> clients_;
};
