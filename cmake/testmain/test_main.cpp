// main() of every unit-test program: each test process runs with a fresh unit root of its own
// (VORNAPP_ROOT), so that tests which touch the unit's fixed files can run side by side. The
// root is chosen before the common library reads it: the program runs itself once more in a child
// with the root set, waits for it, removes the root when it passed and keeps it, saying where,
// when it failed.
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Emulator.h"
#include "vornapp/ExecArgv.h"

namespace {

// Removes the root depth first without leaving its file system, so that nothing mounted inside
// it (by a test that failed to undo its mount) is ever removed with it.
bool remove_root(const std::string& root) {
    auto remove_entry = [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); };
    return ::nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT) == 0;
}

// The test program itself, run in the emulator under a cross build (there /proc/self/exe names
// the emulated program, which only the emulator runs).
std::vector<std::string> self_command(int argc, char** argv) {
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::vector<std::string> args(argv + 1, argv + argc);
    args.insert(args.begin(), ec ? std::string("/proc/self/exe") : self);
    return emulated(args);
}

int run_in_own_root(int argc, char** argv) {
    const char* base = std::getenv("VORNAPP_TEST_TMP");
    const std::string dir = base != nullptr ? base : "/tmp";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string root = dir + "/root.XXXXXX";
    if (mkdtemp(root.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("VORNAPP_ROOT", root.c_str(), 1);
    setenv("VORNAPP_TEST_ROOT_SET", "1", 1);

    const std::vector<std::string> command = self_command(argc, argv);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // a test killed for its time takes its child along
        const std::vector<char*> args = vornapp::exec_argv(command);
        execv(args[0], args.data());
        std::perror("execv");
        _exit(127);
    }
    // The terminal's and CTest's stop signals reach the child, which ends the run.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("waitpid");
            return 1;
        }
    }
    const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!passed || !remove_root(root))
        std::fprintf(stderr, "test root kept: %s\n", root.c_str());
    if (WIFSIGNALED(status)) {
        // Ends as the child did, so that a crash reads as a crash.
        std::signal(WTERMSIG(status), SIG_DFL);
        std::raise(WTERMSIG(status));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("VORNAPP_TEST_ROOT_SET") == nullptr)
        return run_in_own_root(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
