/*
 * Runs a shell command and turns its outcome into one integer, with or without collecting the
 * output. Both entry points share run, where a null command, a failed start and a failed close all
 * give 1, the same value as a command that exits with 1.
 */
#include "netvane/Command.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "netvane/Logger.h"
#include "vornapp/ShellPipe.h"

namespace netvane {

namespace {

// Runs the command with standard error merged into standard output; logs every output chunk
// and keeps it in lines when given.
int run(const char* command, std::vector<std::string>* lines) {
    if (command == nullptr)
        return 1;
    Logger::log(2, "command: %s", command);
    std::string text = std::string(command) + " 2>&1";
    const auto run = vornapp::run_shell_pipe(text.c_str(), [&](const char* piece) {
        Logger::log(1, "%s", piece);
        if (lines != nullptr)
            lines->emplace_back(piece);
    });
    if (!run.started) {
        Logger::log(5, "popen: %s", strerror(errno));
        return 1;
    }
    const int status = run.status;
    // -1 is ruled out first because it is no wait status for the macros below to decode.
    if (status == -1) {
        Logger::log(5, "pclose: %s", strerror(errno));
        return 1;
    }
    if (WIFSIGNALED(status)) {
        Logger::log(4, "command killed by signal %d", WTERMSIG(status));
        // Follows the shell convention: signal 9 gives 137.
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

}  // namespace

int execute_command(const char* command) {
    return run(command, nullptr);
}

CommandResult execute_command_ret(const char* command) {
    CommandResult result;
    result.code = run(command, &result.lines);
    return result;
}

}  // namespace netvane
