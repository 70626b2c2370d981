// A pty whose device the code under test opens by name; the test keeps the master side.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

struct PtyPair {
    int master = -1;
    std::string slave;
    PtyPair() {
        int s;
        char name[256];
        if (openpty(&master, &s, name, nullptr, nullptr) != 0)
            return;
        termios tio{};
        tcgetattr(s, &tio);
        cfmakeraw(&tio);
        tcsetattr(s, TCSANOW, &tio);
        ::close(s);
        slave = name;
    }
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
