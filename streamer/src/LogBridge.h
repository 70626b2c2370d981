// Carries the WebRTC library's own log lines into the logger.
#pragma once

#include <string>

#include <rtc/rtc.hpp>

#include "vornapp/ILogger.h"

// Verbose 6 -> 0, Debug 5 -> 1, Info 4 -> 2, Warning 3 -> 3, Error 2 -> 4, Fatal 1 -> 5 (6 - L);
// anything above 6 -> 7.
vornapp::level vornappLevelOf(rtc::LogLevel level);
void rtcLogBridge(rtc::LogLevel level, std::string message);
