// Logging front end: printf-style formatting into a fixed buffer, handed to the logger that the
// common library installs, or printed to standard error before one is installed. It drops no line:
// which levels reach the log is the installed logger's business.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "vornapp/ILogger.h"

// The compiler checks the arguments of a call against its format. The variadic overloads are
// templates only so that a call without arguments picks the plain overload, whose text is no format.
#define VORNAPP_PRINTF(format_index, first_argument) [[gnu::format(printf, format_index, first_argument)]]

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

    // A message without arguments is text, not a format: a '%' in it is printed as it stands.
    static void log(level lvl, const char* text) { log(lvl, "%s", text); }
    template <typename = void>
    VORNAPP_PRINTF(2, 3)
    static void log(level lvl, const char* format, ...) {
        std::lock_guard<std::mutex> lock(_mutex);
        va_list args;
        va_start(args, format);
        if (_ilogger == nullptr)
            vlog_fallback(format, args);
        else
            vformat_and_log(lvl, format, args);
        va_end(args);
    }

    // Called by log with the lock held.
    static void format_and_log(level lvl, const char* text) { format_and_log(lvl, "%s", text); }
    template <typename = void>
    VORNAPP_PRINTF(2, 3)
    static void format_and_log(level lvl, const char* format, ...) {
        va_list args;
        va_start(args, format);
        vformat_and_log(lvl, format, args);
        va_end(args);
    }

    static void log_fallback(const char* text) { log_fallback("%s", text); }
    template <typename = void>
    VORNAPP_PRINTF(1, 2)
    static void log_fallback(const char* format, ...) {
        va_list args;
        va_start(args, format);
        vlog_fallback(format, args);
        va_end(args);
    }

  private:
    VORNAPP_PRINTF(2, 0) static void vformat_and_log(level lvl, const char* format, va_list args) {
        char buffer[kBufferSize];
        if (vformat_into(buffer, format, args))
            _ilogger->log(lvl, buffer);
        else
            _ilogger->log(lvl, "Log message formatting error - message too long or invalid");
    }

    VORNAPP_PRINTF(1, 0) static void vlog_fallback(const char* format, va_list args) {
        char buffer[kBufferSize];
        if (vformat_into(buffer, format, args)) {
            std::fprintf(stderr, "[FALLBACK] %s\n", buffer);
        } else {
            static const char kError[] = "[FALLBACK] Log message formatting error\n";
            std::fwrite(kError, 1, sizeof(kError) - 1, stderr);
        }
    }

    // Formats into the zeroed buffer; true when the text is 1 to 4095 characters long.
    VORNAPP_PRINTF(2, 0)
    static bool vformat_into(char (&buffer)[kBufferSize], const char* format, va_list args) {
        std::memset(buffer, 0, kBufferSize);
        int n = std::vsnprintf(buffer, kBufferSize, format, args);
        return n >= 1 && n <= static_cast<int>(kBufferSize) - 1;
    }
};

}  // namespace vornapp

#undef VORNAPP_PRINTF
