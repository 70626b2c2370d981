#include "vornapp/Command.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vornapp/Logger.h"
#include "vornapp/ShellPipe.h"

extern char** environ;

using vornapp::shell_exit_code;

CommandResult execute_command_ret(const std::string& command) {
    CommandResult result;
    vornapp::Logger::log(1, "exec: %s", command.c_str());
    const auto run = vornapp::run_shell_pipe(command.c_str(), [&](const char* piece) {
        vornapp::Logger::log(1, "%s", piece);
        result.lines.emplace_back(piece);
    });
    if (!run.started)
        vornapp::Logger::log(5, "popen: %s", std::strerror(errno));
    result.code = run.status < 0 ? 1 : shell_exit_code(run.status);
    return result;
}

int execute_command(const std::string& command) {
    return execute_command_ret(command).code;
}

int run_program(const std::vector<std::string>& argv) {
    if (argv.empty())
        return 1;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return 1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    return shell_exit_code(status);
}
