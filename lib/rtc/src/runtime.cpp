/*
 * Provides two background threads, one that runs posted callbacks in order and one that runs a
 * Boost.Asio context. Each is created by the first call that needs it and detached, and the object
 * behind it is allocated and never freed.
 */
#include "runtime.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>

#include "log.hpp"

namespace rtc::impl {
namespace {

// A queue with one consumer: run() takes the tasks in order and executes them outside the lock, so
// a task can itself post.
class CallbackThread {
  public:
    // thread_ is the last member so that the mutex, the condition variable and the queue exist
    // when run() starts to use them.
    CallbackThread() : thread_([this] { run(); }) {
        id_ = thread_.get_id();
        thread_.detach();
    }
    void post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
    }
    bool current() const { return std::this_thread::get_id() == id_; }

  private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [this] { return !tasks_.empty(); });
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // An exception leaving a thread function would end the process, so it is logged and
            // the loop goes on.
            try {
                task();
            } catch (const std::exception& e) {
                RTC_LOG(Error, "Callback raised: %s", e.what());
            } catch (...) {
                RTC_LOG(Error, "Callback raised an unknown exception");
            }
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    std::thread::id id_;
    std::thread thread_;
};

CallbackThread& callbackThread() {
    static auto* thread = new CallbackThread();
    return *thread;
}

struct IoThread {
    boost::asio::io_context context;
    // Keeps run() from returning when there is no work at the moment.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};
    IoThread() {
        std::thread([this] {
            for (;;) {
                // After a handler has thrown, run() may be called again without a restart and
                // continues with the remaining handlers.
                try {
                    context.run();
                    return;
                } catch (const std::exception& e) {
                    RTC_LOG(Error, "I/O handler raised: %s", e.what());
                }
            }
        }).detach();
    }
};

}  // namespace

void postCallback(std::function<void()> task) {
    callbackThread().post(std::move(task));
}
bool onCallbackThread() {
    return callbackThread().current();
}

boost::asio::io_context& ioContext() {
    static auto* io = new IoThread();
    return io->context;
}

}  // namespace rtc::impl
