// The log lines of a test: this logger is installed behind the front end while the object lives.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "vornapp/Logger.h"

class CapturedLog : public vornapp::ILogger {
  public:
    CapturedLog() { vornapp::Logger::_ilogger = this; }
    ~CapturedLog() override { vornapp::Logger::_ilogger = nullptr; }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    void setLevel(vornapp::level) override {}
    void log(vornapp::level lvl, const char* text) override { lines.emplace_back(lvl, text); }
    void flush() override {}

    // The lines at this level that hold every one of the parts.
    size_t count(vornapp::level lvl, const std::vector<std::string>& parts) const {
        size_t n = 0;
        for (const auto& [at, text] : lines) {
            bool all = at == lvl;
            for (const auto& part : parts)
                all = all && text.find(part) != std::string::npos;
            n += all ? 1 : 0;
        }
        return n;
    }

    std::vector<std::pair<vornapp::level, std::string>> lines;
};
