/*
 * Sleeps the full number of milliseconds, resuming with the remaining time after a signal.
 */
#include "RunFlag.h"

#include <cerrno>
#include <ctime>

void sleepMs(long ms) {
    timespec request{ms / 1000, (ms % 1000) * 1000000L};
    timespec remaining{};
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}
