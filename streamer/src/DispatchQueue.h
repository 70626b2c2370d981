// A task queue with worker threads of its own: tasks queued from any thread run in order, one
// worker at a time per task. With one worker the queue is strictly first-in, first-out.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DispatchQueue {
  public:
    using Task = std::function<void()>;

    DispatchQueue(std::string name, unsigned threadCount = 1);
    // Stops the workers (a running task finishes first) and drops the waiting tasks unrun.
    // Must not run on one of the queue's own workers.
    ~DispatchQueue();

    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    void dispatch(const Task& task);
    void dispatch(Task&& task);
    // Number of tasks waiting, not counting those running.
    unsigned size();
    // Drops every waiting task without running it.
    void removePending();

  private:
    void workerLoop();

    std::string name_;
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::deque<Task> queue_;
    std::condition_variable condition_;
    bool quit_ = false;
};
