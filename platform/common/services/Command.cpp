/*
 * Runs shell command lines and plain programs, waits for them to end and turns their wait status
 * into an exit code. The shell runners go through run_shell_pipe and the others through
 * posix_spawn; both capturing runners pass output pieces to keep(), which logs and collects them.
 * The calls block until the child is done.
 */
#include "services/Command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vornapp/ExecArgv.h"
#include "vornapp/Logger.h"
#include "vornapp/ShellPipe.h"

extern char** environ;

namespace {

// An output piece (vornapp/ShellPipe.h) is logged at level 1 and kept.
void keep(std::vector<std::string>& lines, const char* piece) {
    vornapp::Logger::log(1, "%s", piece);
    lines.emplace_back(piece);
}

// Retries when a signal interrupts the wait, so the child is still reaped; any other waitpid
// failure gives 1.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    return vornapp::shell_exit_code(status);
}

}  // namespace

CommandResult execute_command_ret(const std::string& command) {
    CommandResult result;
    vornapp::Logger::log(1, "exec: %s", command.c_str());
    const auto run =
        vornapp::run_shell_pipe(command.c_str(), [&](const char* piece) { keep(result.lines, piece); });
    if (!run.started)
        vornapp::Logger::log(5, "popen: %s", std::strerror(errno));
    result.code = run.status < 0 ? 1 : vornapp::shell_exit_code(run.status);
    return result;
}

int execute_command(const std::string& command) {
    return execute_command_ret(command).code;
}

int run_program(const std::vector<std::string>& argv) {
    if (argv.empty())
        return 1;
    auto args = vornapp::exec_argv(argv);
    pid_t pid;
    // posix_spawn does not search PATH, so argv[0] has to be a path.
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return 1;
    return wait_for(pid);
}

CommandResult run_program_ret(const std::vector<std::string>& argv) {
    CommandResult result;
    if (argv.empty())
        return result;
    // This quoted line serves the log only; the program gets the vector itself.
    std::string line = argv[0];
    for (size_t i = 1; i < argv.size(); ++i)
        line += " '" + argv[i] + "'";
    vornapp::Logger::log(1, "exec: %s", line.c_str());
    int out[2];
    // Close-on-exec keeps both ends out of children spawned by other threads; a stray copy of the
    // write end would hold off end of file.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);  // dup2 clears close-on-exec
    auto args = vornapp::exec_argv(argv);
    pid_t pid;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    // The parent's write end must be closed before reading, or end of file would never come, even
    // after the child exits or when the spawn failed.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    if (in == nullptr) {
        ::close(out[0]);
        // The read end is closed by now, so a child that keeps writing gets a broken pipe instead
        // of blocking this wait on a full one.
        if (rc == 0)
            wait_for(pid);
        return result;
    }
    // Output is drained before the wait: a child blocked on a full pipe would never exit.
    if (rc == 0)
        vornapp::read_pieces(in, [&](const char* piece) { keep(result.lines, piece); });
    std::fclose(in);
    if (rc == 0)
        result.code = wait_for(pid);
    return result;
}
