/*
 * Checks the rules callers of DispatchQueue depend on: order, counting, discarding, shutdown,
 * re-entrance and surviving a task that throws. The tests control timing with promises: a Gate
 * holds the single worker inside a task while the test inspects or changes what waits behind it,
 * and drain() queues a last task and waits for it. Results written on the worker are read only
 * after such a wait, after destruction, or through atomics.
 */
#include "DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Blocks the queue's worker until released.
struct Gate {
    std::promise<void> entered, release;
    // Built from `release`, so `release` has to be declared before it.
    std::shared_future<void> released{release.get_future().share()};
    // The task holds a pointer to the gate, which must outlive it, and can run only once: a second
    // set_value() on `entered` would throw.
    DispatchQueue::Task task() {
        return [this] {
            entered.set_value();
            released.wait();
        };
    }
};

// Proves that earlier tasks are done only with one worker. With several, this task could finish
// while another worker is still busy.
void drain(DispatchQueue& queue) {
    std::promise<void> done;
    queue.dispatch([&] { done.set_value(); });
    done.get_future().wait();
}

TEST(DispatchQueue, OneWorkerRunsTasksOneAtATimeInEachThreadsOrder) {
    DispatchQueue queue("Main", 1);
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::vector<int>> seen(4);
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < 200; ++i)
                queue.dispatch([&, p, i] {
                    // fetch_add returns the old value, so anything but 0 means another task was
                    // between its add and its subtract.
                    if (running.fetch_add(1) != 0)
                        overlapped = true;
                    seen[p].push_back(i);  // only the worker writes
                    running.fetch_sub(1);
                });
        });
    for (auto& t : producers)
        t.join();
    drain(queue);
    EXPECT_FALSE(overlapped);
    for (const auto& order : seen) {
        // Fatal on purpose: the loop below would index past the end of a shorter vector.
        ASSERT_EQ(order.size(), 200u);
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(order[i], i);
    }
}

TEST(DispatchQueue, SizeCountsWaitingTasksAndRemovePendingDropsThem) {
    DispatchQueue queue("Main", 1);
    Gate gate;
    std::atomic<int> ran{0};
    queue.dispatch(gate.task());
    // Once the gate's task has been entered it no longer waits in the queue, so the size below
    // counts 3 and not 4.
    gate.entered.get_future().wait();
    for (int i = 0; i < 3; ++i)
        queue.dispatch([&] { ++ran; });
    EXPECT_EQ(queue.size(), 3u);
    queue.removePending();
    EXPECT_EQ(queue.size(), 0u);
    gate.release.set_value();
    drain(queue);
    EXPECT_EQ(ran, 0);
}

TEST(DispatchQueue, DestructionLetsTheRunningTaskFinishAndRunsNoWaitingTask) {
    std::atomic<bool> finished{false};
    std::atomic<int> ran{0};
    Gate gate;
    {
        DispatchQueue queue("StreamQueue", 1);
        queue.dispatch([&] {
            // Called inline rather than queued, so `finished` is set in the same task, 20 ms after
            // the release. A destructor that did not wait would leave it false.
            gate.task()();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            finished = true;
        });
        gate.entered.get_future().wait();
        queue.dispatch([&] { ++ran; });
        queue.dispatch([&] { ++ran; });
        // The delay lets the destructor begin while the task is still blocked and two more wait.
        // The gate and the results live outside the block because they are used during
        // destruction.
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            gate.release.set_value();
        });
        releaser.detach();
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(ran, 0);
}

TEST(DispatchQueue, ATaskThatQueuesItselfRunsAfterItselfNotInside) {
    DispatchQueue queue("StreamQueue", 1);
    std::vector<std::string> events;
    std::promise<void> done;
    queue.dispatch([&] {
        events.push_back("first begins");
        queue.dispatch([&] {
            events.push_back("second");
            done.set_value();
        });
        events.push_back("first ends");
    });
    // The second task sets the promise last, so all three events are written by the time this wait
    // returns.
    done.get_future().wait();
    EXPECT_EQ(events, (std::vector<std::string>{"first begins", "first ends", "second"}));
}

TEST(DispatchQueue, AFailingTaskDoesNotStopTheWorker) {
    DispatchQueue queue("Main", 1);
    // Three kinds of failure: a standard exception, a thrown int that a handler for std::exception
    // would miss, and a call of an empty function.
    queue.dispatch([] { throw std::runtime_error("type must be string, but is number"); });
    queue.dispatch([] { throw 42; });
    queue.dispatch(DispatchQueue::Task());  // empty: std::bad_function_call
    std::atomic<bool> ran{false};
    queue.dispatch([&] { ran = true; });
    drain(queue);
    EXPECT_TRUE(ran);
}

TEST(DispatchQueue, SeveralWorkersShareTheQueue) {
    DispatchQueue queue("Pool", 3);
    std::atomic<int> ran{0};
    for (int i = 0; i < 300; ++i)
        queue.dispatch([&] { ++ran; });
    // Counts instead of using drain(), whose task may end before the other two workers do.
    while (ran < 300)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
