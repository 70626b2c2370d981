#include "netvane/Logger.h"

#include <cstdio>
#include <cstdlib>

namespace netvane {

Logger::Handler Logger::_handler = nullptr;

void Logger::vlog(int level, const char* format, va_list args) {
    if (_handler != nullptr) {
        // Formatted here at its whole length: the hook's own logger decides what fits.
        va_list measure;
        va_copy(measure, args);
        int n = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        char* text = n >= 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1)) : nullptr;
        if (text == nullptr) {
            // Not formatted: the message's format still tells what happened.
            _handler(level, "%s", format);
            return;
        }
        std::vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
        _handler(level, "%s", text);
        std::free(text);
        return;
    }
    constexpr int kSize = 4096;
    char text[kSize] = {};
    int n = std::vsnprintf(text, kSize, format, args);
    if (n >= 1 && n <= kSize - 1) {
        std::fprintf(stderr, "[FALLBACK] %s\n", text);
    } else {
        static const char kError[] = "[FALLBACK] Log message formatting error\n";
        std::fwrite(kError, 1, sizeof(kError) - 1, stderr);
    }
}

}  // namespace netvane
