// A peer program that a test starts (a server of its own, an outside tool): its standard output
// is read line by line with a bound; it is ended and reaped when the object goes.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "vornapp/ExecArgv.h"

class PeerProcess {
  public:
    explicit PeerProcess(const std::vector<std::string>& argv) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            const std::vector<char*> args = vornapp::exec_argv(argv);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = out[0];
    }
    ~PeerProcess() {
        stop();
        if (m_out >= 0)
            ::close(m_out);
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // The next output line without its end; nothing at the end of the output or after timeout.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            if (m_out < 0 || left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char chunk[4096];
            const ssize_t n = ::read(m_out, chunk, sizeof(chunk));
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // The rest of the first line that starts with prefix.
    std::optional<std::string> waitFor(const std::string& prefix,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (auto line = readLine(std::chrono::duration_cast<std::chrono::milliseconds>(
                   until - std::chrono::steady_clock::now()))) {
            if (line->compare(0, prefix.size(), prefix) == 0)
                return line->substr(prefix.size());
        }
        return std::nullopt;
    }

    // Ends the peer (SIGKILL) and waits for it.
    void stop() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }

    bool running() const { return m_pid > 0; }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};
