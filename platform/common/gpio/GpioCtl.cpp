#include "gpio/GpioCtl.h"

#include <fcntl.h>
#include <gpiod.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/FileUtil.h"
#include "core/Root.h"
#include "settings/Globals.h"

struct GpioCtl::Impl {
    bool file = false;
    int written = -1;  // the level last written to the file, -1 when unknown
    gpiod_chip* chip = nullptr;
    gpiod_line* line = nullptr;
};

namespace {

// A level is no precious data: it is written over the file's two bytes in place, without a
// temporary file or fsync, so that a line that toggles often costs a few system calls, no flush.
bool writeLevelFile(const std::string& path, int level, std::string* error) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = "open " + path + ": " + std::strerror(errno);
        return false;
    }
    const char text[2] = {char('0' + level), '\n'};
    bool ok = ::pwrite(fd, text, sizeof text, 0) == ssize_t(sizeof text) && ::ftruncate(fd, sizeof text) == 0;
    if (!ok)
        *error = "write " + path + ": " + std::strerror(errno);
    ::close(fd);
    return ok;
}

}  // namespace

GpioCtl::GpioCtl(GpioConfig config) : m_config(std::move(config)), m_impl(std::make_unique<Impl>()) {
    m_impl->file = vornapp::Globals::m_board_config->gpioBackend == "file";
}

GpioCtl::~GpioCtl() {
    if (m_impl->line)
        gpiod_line_release(m_impl->line);
    if (m_impl->chip)
        gpiod_chip_close(m_impl->chip);
}

std::string GpioCtl::simPath(const GpioConfig& config) {
    return vornapp::root_path("/sys/gpio-sim/" + config.chip + "/" + std::to_string(config.line));
}

GpioCtl::Result GpioCtl::init() {
    Result r;
    if (m_impl->file) {
        const std::string path = simPath(m_config);
        const int idle = m_config.mode == GpioConfig::Input ? 1 : 0;
        if (!vornapp::read_file(path)) {
            if (!writeLevelFile(path, idle, &r.error)) {
                r.error = "gpio '" + m_config.name + "': " + r.error;
                return r;
            }
            m_impl->written = idle;
        }
        r.ok = true;
        return r;
    }
    if (m_impl->line) {
        r.ok = true;
        return r;
    }
    m_impl->chip = gpiod_chip_open_lookup(m_config.chip.c_str());
    if (!m_impl->chip) {
        r.error = "gpio '" + m_config.name + "': chip " + m_config.chip + ": " + std::strerror(errno);
        return r;
    }
    m_impl->line = gpiod_chip_get_line(m_impl->chip, m_config.line);
    int flags = m_config.activeLow ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
    int rc = -1;
    if (m_impl->line)
        rc = m_config.mode == GpioConfig::Input
                 ? gpiod_line_request_input_flags(m_impl->line, m_config.name.c_str(), flags)
                 : gpiod_line_request_output_flags(m_impl->line, m_config.name.c_str(), flags, 0);
    if (rc != 0) {
        r.error = "gpio '" + m_config.name + "': line " + std::to_string(m_config.line) + ": " +
                  std::strerror(errno);
        m_impl->line = nullptr;
        gpiod_chip_close(m_impl->chip);
        m_impl->chip = nullptr;
        return r;
    }
    r.ok = true;
    return r;
}

GpioCtl::Result GpioCtl::read() {
    Result r;
    if (m_impl->file) {
        auto text = vornapp::read_file(simPath(m_config));
        if (!text || text->empty() || ((*text)[0] != '0' && (*text)[0] != '1')) {
            r.error = "gpio '" + m_config.name + "': no level in " + simPath(m_config);
            return r;
        }
        r.value = (*text)[0] - '0';
        r.ok = true;
        return r;
    }
    if (!m_impl->line) {
        r.error = "gpio '" + m_config.name + "': not initialised";
        return r;
    }
    int v = gpiod_line_get_value(m_impl->line);
    if (v < 0) {
        r.error = "gpio '" + m_config.name + "': read: " + std::strerror(errno);
        return r;
    }
    r.value = v;
    r.ok = true;
    return r;
}

GpioCtl::Result GpioCtl::write(int value) {
    Result r;
    r.value = value ? 1 : 0;
    if (m_impl->file) {
        if (r.value != m_impl->written) {
            if (!writeLevelFile(simPath(m_config), r.value, &r.error)) {
                r.error = "gpio '" + m_config.name + "': " + r.error;
                m_impl->written = -1;
                return r;
            }
            m_impl->written = r.value;
        }
        r.ok = true;
        return r;
    }
    if (!m_impl->line) {
        r.error = "gpio '" + m_config.name + "': not initialised";
        return r;
    }
    if (gpiod_line_set_value(m_impl->line, r.value) != 0) {
        r.error = "gpio '" + m_config.name + "': write: " + std::strerror(errno);
        return r;
    }
    r.ok = true;
    return r;
}
