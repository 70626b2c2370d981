// The installed logger: rotating files under the log path, one per program, filtered by level.
#include "vornapp/Logger.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>

#include "settings/Defaults.h"

namespace vornapp {

ILogger* Logger::_ilogger = nullptr;
std::mutex Logger::_mutex;

namespace {

spdlog::level::level_enum to_spdlog(level lvl) {
    switch (lvl) {
        case 0:
            return spdlog::level::trace;
        case 1:
            return spdlog::level::debug;
        case 2:
            return spdlog::level::info;
        case 3:
            return spdlog::level::warn;
        case 4:
            return spdlog::level::err;
        default:
            return spdlog::level::critical;
    }
}

class SpdLogger : public ILogger {
  public:
    explicit SpdLogger(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}
    void setLevel(level lvl) override { logger_->set_level(to_spdlog(lvl)); }
    void log(level lvl, const char* text) override { logger_->log(to_spdlog(lvl), "{}", text); }
    void flush() override { logger_->flush(); }

  private:
    std::shared_ptr<spdlog::logger> logger_;
};

std::unique_ptr<ILogger> installed;

}  // namespace

void Logger::init_cleanup(const std::string& name, const std::string& path, int type, level lvl,
                          size_t maxSize, size_t maxFiles) {
    std::shared_ptr<spdlog::sinks::sink> sink;
    if (type == 1) {
        std::filesystem::path dir(path.empty() ? Defaults::log_path : path);
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        try {
            sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>((dir / (name + ".log")).string(),
                                                                          maxSize > 0 ? maxSize : 1 << 20,
                                                                          maxFiles > 0 ? maxFiles : 1);
        } catch (const spdlog::spdlog_ex& e) {
            std::fprintf(stderr, "[LOGGER] %s: %s, logging to standard error\n", dir.c_str(), e.what());
        }
    }
    if (!sink)
        sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %n [%l] %v");
    logger->flush_on(spdlog::level::info);
    auto next = std::make_unique<SpdLogger>(logger);
    next->setLevel(lvl);

    std::lock_guard<std::mutex> lock(_mutex);
    if (installed)
        installed->flush();
    installed = std::move(next);
    _ilogger = installed.get();
}

void Logger::flush() {
    std::lock_guard<std::mutex> lock(_mutex);
    if (_ilogger != nullptr)
        _ilogger->flush();
}

}  // namespace vornapp
