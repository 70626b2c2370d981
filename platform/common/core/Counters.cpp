#include "core/Counters.h"

RxTxCounter::RxTxCounter(uint32_t divider) : m_divider(divider == 0 ? 1 : divider) {}

void RxTxCounter::setOnRx(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onRx = std::move(callback);
}

void RxTxCounter::setOnTx(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_onTx = std::move(callback);
}

void RxTxCounter::emit(std::atomic<uint64_t>& count, const std::function<void()>& callback) {
    if (++count % m_divider != 0)
        return;
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        call = callback;
    }
    if (call)
        call();
}

void RxTxCounter::emitRx() {
    emit(m_rx, m_onRx);
}
void RxTxCounter::emitTx() {
    emit(m_tx, m_onTx);
}

TimedCounter::TimedCounter(std::string id, uint32_t periodMs)
    : m_id(std::move(id)), m_period(std::chrono::milliseconds(periodMs)), m_start(Clock::now()) {}

bool TimedCounter::emit() {
    ++m_count;
    return Clock::now() - m_start < m_period;
}

void TimedCounter::reset() {
    m_count = 0;
    m_start = Clock::now();
}
