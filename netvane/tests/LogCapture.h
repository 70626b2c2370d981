// Records what the library logs, for the tests to look at.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "netvane/Logger.h"

namespace netvane::test {

struct LogLine {
    int level;
    std::string text;
};

// The one list behind every LogCapture object: the static of an inline function is shared by all
// source files that include this.
inline std::vector<LogLine>& captured_lines() {
    static std::vector<LogLine> lines;
    return lines;
}

// Formats the text at once, because the arguments don't outlive the call. Text beyond 8191
// characters is cut.
inline void capture_handler(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    char text[8192];
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    captured_lines().push_back({level, text});
}

// Installs the recording hook for the scope of a test.
class LogCapture {
  public:
    LogCapture() {
        captured_lines().clear();
        Logger::_handler = capture_handler;
    }
    // Resets the handler to null instead of restoring an earlier one, so captures can't be nested.
    ~LogCapture() { Logger::_handler = nullptr; }

    // Refers to the live list: later log calls add to it, and clear() empties it.
    const std::vector<LogLine>& lines() const { return captured_lines(); }
    // Matches the level and the whole text, a trailing newline included.
    bool contains(int level, const std::string& text) const {
        for (const LogLine& line : captured_lines()) {
            if (line.level == level && line.text == text)
                return true;
        }
        return false;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const LogLine& line : captured_lines())
            out.push_back(line.text);
        return out;
    }
    void clear() { captured_lines().clear(); }
};

}  // namespace netvane::test
