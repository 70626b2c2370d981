// The library's log facade: messages go to the hook that a program installs, or to standard
// error when there is none. Levels are those of the programs' logger (1 detail .. 5 failure).
#pragma once

#include <utility>

namespace netvane {

class Logger {
  public:
    using Handler = void (*)(int level, const char* format, ...);

    // Installed once by a program before its first library call; null until then.
    static Handler _handler;

    template <typename... Args>
    static void log(int level, const char* format, Args&&... args) {
        // A message without arguments is text, never a format.
        if constexpr (sizeof...(Args) == 0) {
            emit(level, "%s", format);
        } else {
            emit(level, format, std::forward<Args>(args)...);
        }
    }

  private:
    template <typename... Args>
    static void emit(int level, const char* format, Args&&... args) {
        if (_handler != nullptr)
            _handler(level, format, std::forward<Args>(args)...);
        else
            fallback(format, std::forward<Args>(args)...);
    }

    // "[FALLBACK] <message>" on standard error, formatted on the stack.
    static void fallback(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

extern template void Logger::log<char*, int&>(int, const char*, char*&&, int&);

}  // namespace netvane
