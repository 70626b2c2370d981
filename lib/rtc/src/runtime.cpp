/*
 * Runs the two shared threads behind postCallback and ioContext: one takes tasks from a locked
 * queue, the other runs an Asio context. sharedThread makes each on first use and has its stop
 * called at exit. Both classes declare their RuntimeThread last, because its body starts at once
 * and uses the members above it.
 */
#include "runtime.hpp"

#include <pthread.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include <boost/asio/executor_work_guard.hpp>

#include "log.hpp"

namespace rtc::impl {

RuntimeThread::RuntimeThread(const std::string& name, std::function<void()> body)
    : owner_(::getpid()),
      thread_([name, body = std::move(body)] {
          pthread_setname_np(pthread_self(), name.c_str());
          body();
      }),
      id_(thread_.get_id()) {}

void RuntimeThread::join() {
    // A forked child copies a thread object that still looks joinable, so the process id has to
    // tell the two apart.
    if (!thread_.joinable() || ::getpid() != owner_)
        return;
    if (current())
        thread_.detach();
    else
        thread_.join();
}

namespace {

class CallbackThread {
  public:
    bool post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Tested under the mutex that stop() takes, so a task is either queued before the stop
            // or refused with false.
            if (stopped_)
                return false;
            tasks_.push_back(std::move(task));
        }
        cv_.notify_one();
        return true;
    }
    bool current() const { return thread_.current(); }
    // The callback running now ends; those still queued are dropped.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

  private:
    void run() {
        for (;;) {
            // Declared outside the locked block and inside the loop, so whatever the task captured
            // is destroyed after each turn without the mutex held; a destructor there may post
            // again.
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [this] { return stopped_ || !tasks_.empty(); });
                // Tested before the queue: with three tasks queued and a stop during the first,
                // the other two never run.
                if (stopped_)
                    return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // An exception leaving the thread's body would terminate the process.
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
    bool stopped_ = false;
    RuntimeThread thread_{"rtc-callbacks", [this] { run(); }};
};

struct IoThread {
    boost::asio::io_context context;
    // Without the guard, run() would return as soon as no operation was pending, and later ones
    // would never be served.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{context.get_executor()};
    RuntimeThread thread{"rtc-io", [this] {
                             // A handler's exception leaves run() but does not stop the context,
                             // so calling run() again carries on with the remaining handlers.
                             for (;;) {
                                 try {
                                     context.run();
                                     return;
                                 } catch (const std::exception& e) {
                                     RTC_LOG(Error, "I/O handler raised: %s", e.what());
                                 }
                             }
                         }};
    // The handler running now ends; pending operations are left undone.
    void stop() {
        context.stop();
        thread.join();
    }
};

}  // namespace

bool postCallback(std::function<void()> task) {
    return sharedThread<CallbackThread>().post(std::move(task));
}
bool onCallbackThread() {
    return sharedThread<CallbackThread>().current();
}

boost::asio::io_context& ioContext() {
    return sharedThread<IoThread>().context;
}

}  // namespace rtc::impl
