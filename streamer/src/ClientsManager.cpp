/*
 * Keeps the viewers in a map under one mutex and carries out each lookup, removal and walk while
 * holding it. Removals move the client out of the map first and let go of it only after unlocking,
 * because destroying a client may run code that calls back into the manager and would deadlock on
 * the mutex.
 */
#include "ClientsManager.h"

#include <vector>

#include "vornapp/Logger.h"

void ClientsManager::add(const std::string& id, std::shared_ptr<Client> client) {
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.emplace(id, std::move(client));
}

void ClientsManager::remove(const std::string& id) {
    std::shared_ptr<Client> gone;  // released after the lock, so its callbacks may reach the manager
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = clients_.find(id);
        if (it == clients_.end())
            return;
        gone = std::move(it->second);
        clients_.erase(it);
    }
}

void ClientsManager::remove(const std::string& id, const std::weak_ptr<rtc::PeerConnection>& pc) {
    std::shared_ptr<Client> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = clients_.find(id);
        // An expired pointer locks to null, which does not match a client's live connection, so a
        // late removal then changes nothing.
        if (it == clients_.end() || it->second->peerConnection != pc.lock())
            return;
        gone = std::move(it->second);
        clients_.erase(it);
    }
}

void ClientsManager::removeUnconnected(std::chrono::steady_clock::time_point now) {
    // Declared outside the locked block, so the collected clients outlive the lock and are
    // released when the method returns.
    std::vector<std::pair<std::string, std::shared_ptr<Client>>> gone;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = clients_.begin(); it != clients_.end();) {
            auto state = it->second->peerConnection->state();
            // Only connections still being set up count; one that is connected, disconnected,
            // failed or closed is left in the map here.
            bool waiting =
                state == rtc::PeerConnection::State::New || state == rtc::PeerConnection::State::Connecting;
            // A client created at 100 s goes at the first call from 130 s on.
            if (waiting && now - it->second->created >= Client::kConnectTimeout) {
                // The id is copied before erase() destroys the key, since the log line below still
                // needs it.
                gone.emplace_back(it->first, std::move(it->second));
                it = clients_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto& [id, client] : gone)
        vornapp::Logger::log(3, "Client '%s' not connected within %u s of its offer, removed", id.c_str(),
                             unsigned(Client::kConnectTimeout.count()));
}

unsigned ClientsManager::size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<unsigned>(clients_.size());
}

bool ClientsManager::empty() {
    std::lock_guard<std::mutex> lock(mutex_);
    return clients_.empty();
}

void ClientsManager::forEach(const Visitor& visitor) {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        for (const auto& [id, client] : clients_)
            visitor(id, client);
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "%s", e.what());
    }
}

bool ClientsManager::setRemoteDescription(const std::string& id, const rtc::Description& description) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = clients_.find(id);
    if (it == clients_.end())
        return false;
    // An exception from this call goes on to the caller, and the lock is released on the way.
    it->second->peerConnection->setRemoteDescription(description);
    return true;
}
