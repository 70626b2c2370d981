/*
 * Formats a message into a heap buffer of its exact size and hands it to the logger as a "%s"
 * argument, so percent signs in the finished text are not interpreted again.
 */
#include "netvane/LogBridge.h"

#include <vornapp/Logger.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void netvane_log_bridge(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // Measuring consumes a va_list, so it works on a copy and args stays usable for the real
    // formatting.
    va_copy(measure, args);
    int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    char* text = n >= 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1)) : nullptr;
    if (text != nullptr) {
        std::vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
        vornapp::Logger::log(level, "%s", text);
        std::free(text);
    } else {
        // Not formatted: the message's format still tells what happened.
        vornapp::Logger::log(level, "%s", format);
    }
    va_end(args);
}
