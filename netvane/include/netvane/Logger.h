// The library's log facade: messages go to the hook that a program installs, or to standard
// error when there is none. Levels are those of the programs' logger (1 detail .. 5 failure).
#pragma once

#include <cstdarg>

// The compiler checks the arguments of a call against its format. The variadic overload is a
// template only so that a call without arguments picks the plain overload, whose text is no format.
#define NETVANE_PRINTF(format_index, first_argument) [[gnu::format(printf, format_index, first_argument)]]

namespace netvane {

class Logger {
  public:
    using Handler = void (*)(int level, const char* format, ...);

    // Installed once by a program before its first library call; null until then.
    static Handler _handler;

    // A message without arguments is text, never a format.
    static void log(int level, const char* text) { log(level, "%s", text); }
    template <typename = void>
    NETVANE_PRINTF(2, 3)
    static void log(int level, const char* format, ...) {
        va_list args;
        va_start(args, format);
        vlog(level, format, args);
        va_end(args);
    }

  private:
    // The hook receives the whole formatted text as the argument of "%s"; without a hook,
    // "[FALLBACK] <message>" goes to standard error, formatted on the stack.
    NETVANE_PRINTF(2, 0) static void vlog(int level, const char* format, va_list args);
};

}  // namespace netvane

#undef NETVANE_PRINTF
