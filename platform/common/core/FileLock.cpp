#include "core/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/Errors.h"
#include "core/Sleep.h"
#include "vornapp/Logger.h"

FileLock::FileLock(std::string path, int attempts, int delayMs) : m_path(std::move(path)) {
    std::error_code ec;
    const std::filesystem::path p(m_path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path(), ec);
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throw vornapp::lockfile_error("open '" + m_path + "': " + std::strerror(errno));
    for (int i = 0; i < (attempts < 1 ? 1 : attempts); ++i) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return;
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        vornapp::sleep_ms(delayMs);
    }
    const int err = errno;
    ::close(m_fd);
    m_fd = -1;
    throw vornapp::lockfile_error("lock '" + m_path + "': " + std::strerror(err));
}

FileLock::~FileLock() {
    if (m_fd >= 0)
        ::close(m_fd);  // releases the lock
}

std::vector<uint8_t> FileLock::readBinaryFromFile() {
    std::vector<uint8_t> data;
    uint8_t chunk[4096];
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(m_fd, chunk, sizeof(chunk), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data.insert(data.end(), chunk, chunk + n);
        offset += n;
    }
    return data;
}

std::string FileLock::readFromFile() {
    auto data = readBinaryFromFile();
    return std::string(data.begin(), data.end());
}

bool FileLock::write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(m_fd, bytes + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            vornapp::Logger::log(4, "write '%s': %s", m_path.c_str(), std::strerror(errno));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0) {
        vornapp::Logger::log(4, "truncate '%s': %s", m_path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool FileLock::writeToFile(const std::vector<uint8_t>& data) {
    return write(data.data(), data.size());
}
bool FileLock::writeToFile(const std::string& text) {
    return write(text.data(), text.size());
}
