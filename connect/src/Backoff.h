// The back-off of the modem's autoconnect: a step is due once more than the period has passed
// since the last step. A step that finds the modem registered and connected brings the period
// back to 5 s; any other stops autoconnect and doubles the period, up to 80 s.
#pragma once

#include <algorithm>
#include <chrono>

class Backoff {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kShortest{5};
    static constexpr std::chrono::seconds kLongest{80};

    explicit Backoff(Clock::time_point start) : m_last(start) {}

    bool due(Clock::time_point now) const { return now - m_last > m_period; }
    // The step at now is done (its autoconnect stop, if any, succeeded).
    void stepped(Clock::time_point now, bool online) {
        m_period = online ? kShortest : std::min(m_period * 2, kLongest);
        m_last = now;
    }
    std::chrono::seconds period() const { return m_period; }

  private:
    std::chrono::seconds m_period = kShortest;
    Clock::time_point m_last;
};
