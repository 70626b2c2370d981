// Activity counters.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Counts receive and send events and emits a callback every `divider` events of each kind, so
// that an activity indicator toggled by the callback blinks at a visible rate.
class RxTxCounter {
  public:
    explicit RxTxCounter(uint32_t divider = 1);
    void setOnRx(std::function<void()> callback);
    void setOnTx(std::function<void()> callback);
    void emitRx();
    void emitTx();
    uint64_t rx() const { return m_rx; }
    uint64_t tx() const { return m_tx; }

  private:
    void emit(std::atomic<uint64_t>& count, const std::function<void()>& callback);

    uint32_t m_divider;
    std::atomic<uint64_t> m_rx{0};
    std::atomic<uint64_t> m_tx{0};
    std::mutex m_mutex;  // guards the callbacks
    std::function<void()> m_onRx;
    std::function<void()> m_onTx;
};

// Counts events over a period: emit() returns false once the period since the last reset has
// passed, which tells the caller to report count() and reset().
class TimedCounter {
  public:
    using Clock = std::chrono::steady_clock;
    TimedCounter(std::string id, uint32_t periodMs);
    bool emit();
    const std::string& id() const { return m_id; }
    int count() const { return m_count; }
    void reset();

  private:
    std::string m_id;
    Clock::duration m_period;
    Clock::time_point m_start;
    int m_count = 0;
};
