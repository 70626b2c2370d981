// Shared objects by key under one lock. An entry taken out is released after the lock, so that an
// object's last owner running its destructor (which may call back into whoever keeps the map)
// never does so under it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <utility>

template <typename Key, typename T>
class SharedMap {
  public:
    // Sets the entry of key, replacing what it held.
    void put(const Key& key, std::shared_ptr<T> value) {
        std::shared_ptr<T> replaced;  // released after the lock
        std::lock_guard<std::mutex> lock(m_mutex);
        replaced = std::exchange(m_entries[key], std::move(value));
    }

    // The entry of key, or null.
    std::shared_ptr<T> find(const Key& key) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        return it == m_entries.end() ? nullptr : it->second;
    }

    // Erases the entry of key while it still holds value.
    void erase(const Key& key, const T* value) {
        std::shared_ptr<T> gone;  // released after the lock
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(key);
        if (it != m_entries.end() && it->second.get() == value) {
            gone = std::move(it->second);
            m_entries.erase(it);
        }
    }

  private:
    mutable std::mutex m_mutex;
    std::map<Key, std::shared_ptr<T>> m_entries;
};
