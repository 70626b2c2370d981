// main() of every unit-test program: each test process runs with a fresh unit root of its own
// (VORNAPP_ROOT), so that tests which touch the unit's fixed files can run side by side. The
// root is chosen before the common library reads it, by re-executing the program once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Emulator.h"
#include "vornapp/ExecArgv.h"

int main(int argc, char** argv) {
    if (std::getenv("VORNAPP_TEST_ROOT_SET") == nullptr) {
        const char* base = std::getenv("VORNAPP_TEST_TMP");
        std::string dir = std::string(base != nullptr ? base : "/tmp");
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        std::string tmpl = dir + "/root.XXXXXX";
        if (mkdtemp(tmpl.data()) == nullptr) {
            std::perror("mkdtemp");
            return 1;
        }
        setenv("VORNAPP_ROOT", tmpl.c_str(), 1);
        setenv("VORNAPP_TEST_ROOT_SET", "1", 1);
        // Under an emulator /proc/self/exe names the emulated program, which only the emulator runs.
        std::error_code self_ec;
        const std::string self = std::filesystem::read_symlink("/proc/self/exe", self_ec);
        std::vector<std::string> args(argv + 1, argv + argc);
        args.insert(args.begin(), self_ec ? std::string("/proc/self/exe") : self);
        const std::vector<std::string> command = emulated(args);
        const std::vector<char*> exec_argv = vornapp::exec_argv(command);
        execv(exec_argv[0], exec_argv.data());
        std::perror("execv");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
