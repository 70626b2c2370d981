// main() of every unit-test program: each test process runs with a fresh unit root of its own
// (VORNAPP_ROOT), so that tests which touch the unit's fixed files can run side by side. The
// root is chosen before the common library reads it, by re-executing the program once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
