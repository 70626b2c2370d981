#include "vornapp/Command.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vornapp/Logger.h"

extern char** environ;

namespace {

int exit_status(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

CommandResult execute_command_ret(const std::string& command) {
    CommandResult result;
    vornapp::Logger::log(1, "exec: %s", command.c_str());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        vornapp::Logger::log(5, "popen: %s", std::strerror(errno));
        return result;
    }
    char buffer[1024];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        vornapp::Logger::log(1, "%s", buffer);
        result.lines.emplace_back(buffer);
    }
    const int status = ::pclose(pipe);
    result.code = status < 0 ? 1 : exit_status(status);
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
    return exit_status(status);
}
