/*
 * Runs queued tasks on the queue's own threads. One mutex guards the task list and the quit flag,
 * and the condition variable wakes workers when either changes. A worker holds the mutex while it
 * waits and takes a task, but not while the task runs, so tasks may themselves queue more work.
 */
#include "DispatchQueue.h"

#include <exception>

#include "vornapp/Logger.h"

DispatchQueue::DispatchQueue(std::string name, unsigned threadCount)
    : name_(std::move(name)), threads_(threadCount) {
    // The vector starts with empty thread objects; the threads begin only here, when every member
    // they use has been constructed.
    for (auto& thread : threads_)
        thread = std::thread(&DispatchQueue::workerLoop, this);
}

DispatchQueue::~DispatchQueue() {
    {
        // Setting the flag under the mutex keeps a worker from missing the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    condition_.notify_all();
    for (auto& thread : threads_)
        if (thread.joinable())
            thread.join();
}

void DispatchQueue::dispatch(const Task& task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(task);
    }
    condition_.notify_one();
}

void DispatchQueue::dispatch(Task&& task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
    }
    condition_.notify_one();
}

unsigned DispatchQueue::size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<unsigned>(queue_.size());
}

void DispatchQueue::removePending() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<Task>().swap(queue_);
}

void DispatchQueue::workerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        condition_.wait(lock, [this] { return quit_ || !queue_.empty(); });
        // Tested before the queue, so shutdown does not wait for the remaining tasks.
        if (quit_)
            return;
        Task task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        // A failing task is logged and the worker goes on: one bad message must not end the program.
        try {
            task();
        } catch (const std::exception& e) {
            vornapp::Logger::log(4, "%s: task failed: %s", name_.c_str(), e.what());
        } catch (...) {
            vornapp::Logger::log(4, "%s: task failed", name_.c_str());
        }
        // Frees what the task captured while the mutex is not held, so a destructor that calls
        // dispatch() cannot deadlock, and nothing stays alive while the worker waits.
        task = nullptr;
        lock.lock();
    }
}
