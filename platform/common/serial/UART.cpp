#include "serial/UART.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "vornapp/Logger.h"

namespace vornapp_uart {
bool set_custom_baud(int fd, int baud);
}  // namespace vornapp_uart

namespace {

bool to_speed(int baud, speed_t& speed) {
    static const struct {
        int baud;
        speed_t speed;
    } table[] = {{1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},
                 {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
                 {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
                 {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
                 {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {4000000, B4000000}};
    for (const auto& e : table) {
        if (e.baud == baud) {
            speed = e.speed;
            return true;
        }
    }
    return false;
}

}  // namespace

UART::UART(std::string path, int baud) : path_(std::move(path)), baud_(baud) {
    open();
}

UART::~UART() {
    close();
}

bool UART::configure(int fd, int baud) {
    speed_t speed;
    bool standard = to_speed(baud, speed);
    if (!standard && (baud < 50 || baud > 16000000)) {
        vornapp::Logger::log(4, "UART %s: unsupported baud rate %i", path_.c_str(), baud);
        return false;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        vornapp::Logger::log(4, "UART %s: tcgetattr: %s", path_.c_str(), std::strerror(errno));
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSTOPB | CRTSCTS);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (standard) {
        cfsetispeed(&tio, speed);
        cfsetospeed(&tio, speed);
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        vornapp::Logger::log(4, "UART %s: tcsetattr: %s", path_.c_str(), std::strerror(errno));
        return false;
    }
    if (!standard && !vornapp_uart::set_custom_baud(fd, baud)) {
        vornapp::Logger::log(4, "UART %s: baud rate %i: %s", path_.c_str(), baud, std::strerror(errno));
        return false;
    }
    tcflush(fd, TCIOFLUSH);
    return true;
}

bool UART::open() {
    std::unique_lock<std::shared_mutex> lock(fdMutex_);
    closeLocked();
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        vornapp::Logger::log(4, "UART %s: open: %s", path_.c_str(), std::strerror(errno));
        return false;
    }
    if (!configure(fd, baud_)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void UART::closeLocked() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void UART::close() {
    std::unique_lock<std::shared_mutex> lock(fdMutex_);
    closeLocked();
}

bool UART::reconfigure(int baud) {
    std::unique_lock<std::shared_mutex> lock(fdMutex_);
    if (fd_ < 0 || !configure(fd_, baud))
        return false;
    baud_ = baud;
    return true;
}

bool UART::isOpen() const {
    std::shared_lock<std::shared_mutex> lock(fdMutex_);
    return fd_ >= 0;
}

int UART::read(uint8_t* buffer, size_t size) {
    if (!isOpen() && !open())
        return -1;
    bool hungUp = false;
    int result;
    {
        std::shared_lock<std::shared_mutex> lock(fdMutex_);
        if (fd_ < 0)
            return -1;
        pollfd p{fd_, POLLIN, 0};
        int ready = ::poll(&p, 1, kReadTimeoutMs);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            return 0;
        if (ready < 0)
            return -1;
        if (!(p.revents & POLLIN)) {
            hungUp = true;
            result = -1;
        } else {
            ssize_t n = ::read(fd_, buffer, size);
            if (n > 0)
                return static_cast<int>(n);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return 0;
            hungUp = true;  // EOF or EIO: the other end has gone
            result = -1;
        }
    }
    if (hungUp) {
        vornapp::Logger::log(4, "UART %s: line hung up, closing", path_.c_str());
        close();
    }
    return result;
}

int UART::write(const uint8_t* data, size_t size) {
    std::shared_lock<std::shared_mutex> lock(fdMutex_);
    if (fd_ < 0)
        return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWriteTimeoutMs);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd_, data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd_, POLLOUT, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready == 0 || (ready < 0 && errno != EINTR))
            break;
    }
    return done > 0 || size == 0 ? static_cast<int>(done) : -1;
}
