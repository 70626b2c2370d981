// The core of the command runners of the common library and of libnetvane: runs a command with
// /bin/sh through popen (or reads a program's output) and hands it to the caller piece by piece,
// each piece what one fgets into 1024 bytes gives (a line of up to 1023 characters, with its line
// end where it had one). The runners log and keep the pieces each in their own way. Header only,
// so that libnetvane links nothing of the system.
#pragma once

#include <sys/wait.h>

#include <cstdio>

namespace vornapp {

struct ShellPipeResult {
    bool started = false;  // popen succeeded; when not, errno tells why
    int status = -1;       // pclose's wait status; -1 (errno set) when the command was not waited for
};

// Every piece of the stream, to its end.
template <typename OnPiece>
void read_pieces(FILE* in, OnPiece&& onPiece) {
    char piece[1024];
    while (std::fgets(piece, sizeof(piece), in) != nullptr)
        onPiece(static_cast<const char*>(piece));
}

template <typename OnPiece>
ShellPipeResult run_shell_pipe(const char* command, OnPiece&& onPiece) {
    ShellPipeResult result;
    FILE* pipe = ::popen(command, "r");
    if (pipe == nullptr)
        return result;
    result.started = true;
    read_pieces(pipe, onPiece);
    result.status = ::pclose(pipe);
    return result;
}

// The exit code of a wait status: the program's own, 128 + n when signal n ended it, else 1.
inline int shell_exit_code(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace vornapp
