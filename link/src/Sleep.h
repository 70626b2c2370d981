// Sleeps that resume after a signal for the rest of their time.
#pragma once

#include <time.h>

#include <cerrno>

inline void sleep_ms(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
