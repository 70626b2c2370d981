// Hands the network library's messages to the programs' logger (<vornapp/Logger.h>) at the
// same level. Install it as netvane::Logger::_handler.
#pragma once

void netvane_log_bridge(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
