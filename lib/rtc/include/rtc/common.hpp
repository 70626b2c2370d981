// Basic types shared by the whole API.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rtc {

using std::byte;
using std::nullopt;
using std::optional;
using std::shared_ptr;
using std::string;
using std::weak_ptr;

using binary = std::vector<byte>;
using message_variant = std::variant<binary, string>;

// A callback slot that may be set and called from different threads; calling an empty slot does nothing.
template <typename... Args>
class synchronized_callback {
  public:
    synchronized_callback() = default;
    synchronized_callback(std::function<void(Args...)> func) : callback_(std::move(func)) {}
    // The mutex is not copied: the new slot has its own and takes over just the function.
    synchronized_callback(const synchronized_callback& other) { *this = other; }
    synchronized_callback& operator=(const synchronized_callback& other) {
        if (this == &other)
            return *this;
        // The function is copied under the other slot's lock and stored under this one's. The two
        // locks are not held together, so two threads assigning a pair of slots to each other
        // cannot deadlock.
        std::function<void(Args...)> copy;
        {
            std::lock_guard<std::recursive_mutex> lock(other.mutex_);
            copy = other.callback_;
        }
        set(std::move(copy));
        return *this;
    }
    synchronized_callback& operator=(std::function<void(Args...)> func) {
        set(std::move(func));
        return *this;
    }
    virtual ~synchronized_callback() = default;

    bool operator()(Args... args) const { return call(std::move(args)...); }
    // Only a snapshot: another thread may change the slot right after. The result of call() tells
    // whether a callback really ran.
    explicit operator bool() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return bool(callback_);
    }
    void set(std::function<void(Args...)> func) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        callback_ = std::move(func);
    }
    bool call(Args... args) const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!callback_)
            return false;
        // Runs with the lock held, so set() from another thread waits until the callback has
        // returned.
        callback_(std::move(args)...);
        return true;
    }

  private:
    std::function<void(Args...)> callback_;
    // Recursive, so a callback may call its own slot again on the same thread; mutable, so const
    // methods can lock it.
    mutable std::recursive_mutex mutex_;
};

}  // namespace rtc
