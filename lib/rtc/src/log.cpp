/*
 * Filters log lines by level and passes them to the installed callback, or to stderr when there is
 * none. The level is atomic, so a disabled line costs no lock.
 */
#include "log.hpp"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace rtc {
namespace {

std::atomic<int> g_level{int(LogLevel::Warning)};
std::mutex g_mutex;
LogCallback& callbackSlot() {
    static auto* cb = new LogCallback();  // outlives every object that may log at exit
    return *cb;
}

}  // namespace

void InitLogger(LogLevel level, LogCallback callback) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_level = int(level);
    callbackSlot() = std::move(callback);
}

namespace impl {

bool logEnabled(LogLevel level) {
    return level != LogLevel::None && int(level) <= g_level.load();
}

void logLine(LogLevel level, const std::string& text) {
    if (!logEnabled(level))
        return;
    // The lock keeps lines whole and the callback in place while it runs. The callback must not
    // log or call InitLogger itself, as the mutex is not recursive.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (callbackSlot()) {
        callbackSlot()(level, text);
    } else {
        std::fprintf(stderr, "rtc[%d] %s\n", int(level), text.c_str());
    }
}

void logf(LogLevel level, const char* format, ...) {
    if (!logEnabled(level))
        return;
    // Longer texts are cut to 1023 characters.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    logLine(level, buffer);
}

}  // namespace impl
}  // namespace rtc
