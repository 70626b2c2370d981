// Ptys in raw mode whose device the code under test opens by name, while the test (or the
// simulator, or the benchmark) keeps the master side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

// A new pty in raw mode: returns its master side and sets slave to the device name; -1 on failure.
inline int open_raw_pty(std::string& slave) {
    int master, s;
    char name[256];
    if (openpty(&master, &s, name, nullptr, nullptr) != 0)
        return -1;
    termios tio{};
    tcgetattr(s, &tio);
    cfmakeraw(&tio);
    tcsetattr(s, TCSANOW, &tio);
    ::close(s);
    slave = name;
    return master;
}

struct PtyPair {
    int master = -1;
    std::string slave;
    PtyPair() { master = open_raw_pty(slave); }
    ~PtyPair() {
        if (master >= 0)
            ::close(master);
    }
    // Everything that arrives within ms.
    std::vector<uint8_t> read(int ms) const {
        std::vector<uint8_t> out;
        uint8_t buf[1024];
        pollfd p{master, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.insert(out.end(), buf, buf + n);
            ms = 20;
        }
        return out;
    }
};
