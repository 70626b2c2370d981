// The library's own log lines, routed by rtc::InitLogger.
#pragma once

#include "rtc/global.hpp"

namespace rtc::impl {

bool logEnabled(LogLevel level);
void logLine(LogLevel level, const std::string& text);
// printf-style line; nothing is formatted when the level is off.
void logf(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace rtc::impl

#define RTC_LOG(level, ...) ::rtc::impl::logf(::rtc::LogLevel::level, __VA_ARGS__)
