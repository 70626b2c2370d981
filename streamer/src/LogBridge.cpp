/*
 * Passes the WebRTC library's log lines to the logger at a converted level, flushing after each
 * line.
 */
#include "LogBridge.h"

#include "vornapp/Logger.h"

vornapp::level vornappLevelOf(rtc::LogLevel level) {
    int l = static_cast<int>(level);
    return l >= 0 && l <= 6 ? 6 - l : 7;
}

void rtcLogBridge(rtc::LogLevel level, std::string message) {
    vornapp::Logger::log(vornappLevelOf(level), "%s", message.c_str());
    vornapp::Logger::flush();
}
