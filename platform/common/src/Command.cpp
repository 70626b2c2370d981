#include "vornapp/Command.h"

#include <fcntl.h>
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

// Output pieces of up to 1023 bytes, each ending at a line end where it has one; logged at level 1.
void read_lines(FILE* in, std::vector<std::string>& lines) {
    char buffer[1024];
    while (std::fgets(buffer, sizeof(buffer), in) != nullptr) {
        vornapp::Logger::log(1, "%s", buffer);
        lines.emplace_back(buffer);
    }
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    return exit_status(status);
}

// The pointers refer to the strings in argv, which must outlive the result and stay unchanged. The
// closing null is what posix_spawn needs to find the end.
std::vector<char*> c_args(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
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
    read_lines(pipe, result.lines);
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
    auto args = c_args(argv);
    pid_t pid;
    // posix_spawn does not search PATH, so argv[0] has to be a path to the program.
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return 1;
    return wait_for(pid);
}

CommandResult run_program_ret(const std::vector<std::string>& argv) {
    CommandResult result;
    if (argv.empty())
        return result;
    std::string line = argv[0];
    for (size_t i = 1; i < argv.size(); ++i)
        line += " '" + argv[i] + "'";
    vornapp::Logger::log(1, "exec: %s", line.c_str());
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);  // dup2 clears close-on-exec
    auto args = c_args(argv);
    pid_t pid;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    if (in == nullptr) {
        ::close(out[0]);
        if (rc == 0)
            wait_for(pid);
        return result;
    }
    if (rc == 0)
        read_lines(in, result.lines);
    std::fclose(in);
    if (rc == 0)
        result.code = wait_for(pid);
    return result;
}
