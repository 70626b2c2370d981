// A sleep that resumes after a signal for the rest of its time. Async-signal-safe.
#pragma once

#include <time.h>

#include <cerrno>

namespace vornapp {

inline void sleep_ms(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace vornapp
