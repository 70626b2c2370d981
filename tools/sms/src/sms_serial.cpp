// The modem's AT port and the parser's I/O callbacks over it. A port that goes away (end of
// file, I/O error) is closed and opened again once a second, with one log line each way.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "sms_reader.h"
#include "vornapp/Logger.h"

namespace sms {

// -1 means the port is closed: serial_read then tries to open it again, while serial_write fails
// at once.
int serial_fd = -1;
std::mutex serial_mutex;

namespace {

using Clock = std::chrono::steady_clock;

std::string port_path;
Clock::time_point next_attempt;

// A speed without its own case gives B115200, so 19200 ends up as 115200 as well.
speed_t to_speed(int speed) {
    switch (speed) {
        case 9600:
            return B9600;
        case 57600:
            return B57600;
        case 230400:
            return B230400;
        default:
            return B115200;
    }
}

// The descriptor, or -1 with errno and the step that failed.
int open_port(const std::string& path, int speed, const char** failed) {
    // O_NOCTTY keeps the modem from becoming the controlling terminal, and O_NONBLOCK keeps open
    // from waiting for a carrier. The descriptor stays non-blocking afterwards, so waiting is left
    // to select in wait_for.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *failed = "Unable to open serial port";
        return -1;
    }
    termios tty{};
    if (tcgetattr(fd, &tty) == 0) {
        cfsetispeed(&tty, to_speed(speed));
        cfsetospeed(&tty, to_speed(speed));
        // CLOCAL ignores the modem control lines; without CREAD nothing would be received.
        tty.c_cflag = (tty.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | CS8 | CREAD | CLOCAL;
        // With ICANON off bytes arrive as they come, not line by line; with ECHO left on, the
        // modem's own output would be sent back to it as input.
        tty.c_lflag &= ~(ICANON | ECHO | ECHOE | ISIG);
        tty.c_oflag &= ~OPOST;
        tty.c_cc[VMIN] = 0;
        tty.c_cc[VTIME] = 1;
        if (tcsetattr(fd, TCSANOW, &tty) == 0)
            return fd;
    }
    // close may change errno, which serial_open still needs for its perror line.
    const int error = errno;
    ::close(fd);
    errno = error;
    *failed = "Error setting serial port attributes";
    return -1;
}

void port_lost(const char* why) {
    ::close(serial_fd);
    serial_fd = -1;
    next_attempt = Clock::now() + std::chrono::seconds(1);
    vornapp::Logger::log(3, "Modem serial port '%s' lost (%s), opening it again once a second",
                         port_path.c_str(), why);
}

// With the port gone: waits for the next attempt (at most timeout_ms) and makes it.
bool reopen(uint32_t timeout_ms) {
    const auto now = Clock::now();
    if (now < next_attempt) {
        // The sleep keeps to the caller's timeout. With 700 ms to go, a timeout of 200 ms sleeps
        // 200 and gives up, while one of 5000 ms sleeps 700 and tries to open the port.
        std::this_thread::sleep_for(
            std::min<Clock::duration>(next_attempt - now, std::chrono::milliseconds(timeout_ms)));
        if (Clock::now() < next_attempt)
            return false;
    }
    const char* failed = nullptr;
    serial_fd = open_port(port_path, 115200, &failed);
    if (serial_fd < 0) {
        next_attempt = Clock::now() + std::chrono::seconds(1);
        return false;
    }
    vornapp::Logger::log(2, "Modem serial port '%s' open again", port_path.c_str());
    return true;
}

bool wait_for(bool write, uint32_t timeout_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(serial_fd, &set);
    // Whole seconds and the rest in microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval tv{static_cast<time_t>(timeout_ms / 1000), static_cast<suseconds_t>(timeout_ms % 1000 * 1000)};
    return ::select(serial_fd + 1, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv) > 0;
}

// Nothing within the timeout gives 0, which the parser reports as a timeout; a port that went
// away gives -1, an I/O error.
ssize_t serial_read(void* buffer, size_t length, uint32_t timeout_ms) {
    if (serial_fd < 0 && !reopen(timeout_ms))
        return 0;
    if (!wait_for(false, timeout_ms))
        return 0;
    const ssize_t n = ::read(serial_fd, buffer, length);
    if (n > 0)
        return n;
    // select can report a port on which read then finds nothing, and a signal can interrupt the
    // read; neither means that the port is gone.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    port_lost(n == 0 ? "end of file" : strerror(errno));
    return -1;
}

ssize_t serial_write(const void* buffer, size_t length, uint32_t timeout_ms) {
    if (serial_fd < 0)
        return -1;
    // A timeout or failed write leaves the port open; closing a lost one is left to serial_read.
    if (!wait_for(true, timeout_ms)) {
        printf("write timeout\n");
        fflush(stdout);
        return -2;
    }
    return ::write(serial_fd, buffer, length);
}

int io_lock() {
    serial_mutex.lock();
    return 0;
}

void io_unlock() {
    serial_mutex.unlock();
}

int io_trylock() {
    return serial_mutex.try_lock() ? 0 : 1;
}

void listen_on() {
    listening = true;
}

void listen_off() {
    listening = false;
}

bool listen_get() {
    return listening;
}

// Calls fn at least once, even with a limit of 0, and then about every 10 us until it gives
// something other than 0. A result of 0 therefore means that the time ran out.
int poll_wait(int (*fn)(void*), void* arg, uint32_t limit_us) {
    const auto until = Clock::now() + std::chrono::microseconds(limit_us);
    int r = fn(arg);
    while (r == 0 && Clock::now() <= until) {
        std::this_thread::sleep_for(std::chrono::microseconds(10));
        r = fn(arg);
    }
    return r;
}

}  // namespace

// The entries are matched to the members of sat_io by position, so their order must follow that
// struct.
const sat_io io_table = {serial_read, serial_write, io_lock,    io_unlock, io_trylock,
                         listen_on,   listen_off,   listen_get, poll_wait};

int serial_open(const std::string& path, int speed) {
    const char* failed = nullptr;
    const int fd = open_port(path, speed, &failed);
    if (fd < 0)
        perror(failed);
    return fd;
}

void serial_set_path(const std::string& path) {
    port_path = path;
}

}  // namespace sms
