// Logging front end: printf-style formatting into a fixed buffer, handed to the logger that the
// common library installs, or printed to standard error before one is installed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "vornapp/ILogger.h"

namespace vornapp {

class Logger {
  public:
    static constexpr size_t kBufferSize = 4096;

    // Installed by init_cleanup; null until then. Both live in the common library.
    static ILogger* _ilogger;
    static std::mutex _mutex;

    // Installs the rotating file logger of the common library (type 1); replaces any earlier one.
    static void init_cleanup(const std::string& name, const std::string& path, int type, level lvl,
                             size_t maxSize, size_t maxFiles);
    static void flush();

    template <typename... Args>
    static void log(level lvl, const char* format, Args... args) {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_ilogger != nullptr)
            format_and_log(lvl, format, args...);
        else
            log_fallback(format, args...);
    }

    // Called by log with the lock held.
    template <typename... Args>
    static void format_and_log(level lvl, const char* format, Args... args) {
        char buffer[kBufferSize];
        if (format_into(buffer, format, args...))
            _ilogger->log(lvl, buffer);
        else
            _ilogger->log(lvl, "Log message formatting error - message too long or invalid");
    }

    template <typename... Args>
    static void log_fallback(const char* format, Args... args) {
        char buffer[kBufferSize];
        if (format_into(buffer, format, args...)) {
            std::fprintf(stderr, "[FALLBACK] %s\n", buffer);
        } else {
            static const char kError[] = "[FALLBACK] Log message formatting error\n";
            std::fwrite(kError, 1, sizeof(kError) - 1, stderr);
        }
    }

  private:
    // Formats into the zeroed buffer; true when the text is 1 to 4095 characters long.
    template <typename... Args>
    static bool format_into(char (&buffer)[kBufferSize], const char* format, Args... args) {
        std::memset(buffer, 0, kBufferSize);
        int n;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        if constexpr (sizeof...(Args) == 0)
            n = std::snprintf(buffer, kBufferSize, "%s", format);
        else
            n = std::snprintf(buffer, kBufferSize, format, args...);
#pragma GCC diagnostic pop
        return n >= 1 && n <= static_cast<int>(kBufferSize) - 1;
    }
};

}  // namespace vornapp
