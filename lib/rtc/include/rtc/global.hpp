// Library-wide settings: the log level and where log lines go.
#pragma once

#include <functional>
#include <string>

namespace rtc {

enum class LogLevel { None = 0, Fatal = 1, Error = 2, Warning = 3, Info = 4, Debug = 5, Verbose = 6 };

using LogCallback = std::function<void(LogLevel level, std::string message)>;

// Lines at or below `level` go to `callback`, or to standard error when it is empty.
void InitLogger(LogLevel level, LogCallback callback = nullptr);

}  // namespace rtc
