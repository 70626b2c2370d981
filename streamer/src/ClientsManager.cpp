#include "ClientsManager.h"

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
    it->second->peerConnection->setRemoteDescription(description);
    return true;
}
