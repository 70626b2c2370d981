/*
 * Holds the process-wide handler slot, null at start, and a printf-style fallback that writes to
 * standard error.
 */
#include "netvane/Logger.h"

#include <cstdarg>
#include <cstdio>

namespace netvane {

Logger::Handler Logger::_handler = nullptr;

void Logger::fallback(const char* format, ...) {
    constexpr int kSize = 4096;
    char text[kSize] = {};
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, kSize, format, args);
    va_end(args);
    // vsnprintf returns the full length needed, so empty text, a failure or 4096 and more
    // characters take the error branch.
    if (n >= 1 && n <= kSize - 1) {
        std::fprintf(stderr, "[FALLBACK] %s\n", text);
    } else {
        static const char kError[] = "[FALLBACK] Log message formatting error\n";
        std::fwrite(kError, 1, sizeof(kError) - 1, stderr);
    }
}

template void Logger::log<char*, int&>(int, const char*, char*&&, int&);

}  // namespace netvane
