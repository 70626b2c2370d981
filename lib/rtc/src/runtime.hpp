// The library's shared threads: one that runs the callers' callbacks, one for socket I/O (and,
// in glib_loop, one for ICE). Each is made on first use and stopped and joined before the process
// exits: its exit handler, registered at that first use, runs before the destructors of the
// statics made earlier (Asio's per-thread state among them), so none of them races a running
// thread. The objects themselves are never destroyed, so that objects destroyed later at exit
// can still post: what they post then is dropped.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>

namespace rtc::impl {

// Runs every user callback, in the order posted, never inside an API call of the caller. False
// when the task was dropped: the callback thread has stopped, as the process is exiting.
bool postCallback(std::function<void()> task);
bool onCallbackThread();

// The I/O context of all WebSocket connections, run by one thread.
boost::asio::io_context& ioContext();

// One of the shared threads, named (at most 15 characters) for debuggers and tests.
class RuntimeThread {
  public:
    RuntimeThread(const std::string& name, std::function<void()> body);
    bool current() const { return std::this_thread::get_id() == id_; }
    // Waits for it to end; leaves it when this is that thread (exit called from within a
    // callback) or a forked child, which has none of its parent's threads.
    void join();

  private:
    pid_t owner_;
    std::thread thread_;
    std::thread::id id_;
};

// The process's one T (a class with a RuntimeThread): made on first use, stopped with T::stop
// before the process exits, never destroyed.
template <class T>
T& sharedThread() {
    static T* made = [] {
        auto* t = new T();
        std::atexit([] { sharedThread<T>().stop(); });
        return t;
    }();
    return *made;
}

}  // namespace rtc::impl
