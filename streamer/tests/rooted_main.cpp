// Main of the tests that touch the unit's fixed paths: the common library reads VORNAPP_ROOT when
// it is loaded, so the program runs itself again with the variable set to a folder of its own.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (std::getenv("VORNAPP_ROOT") == nullptr) {
        const char* tmp = std::getenv("VORNAPP_TEST_TMP");
        std::string root = std::string(tmp ? tmp : "/tmp") + "/streamer-root-" + std::to_string(getpid());
        std::filesystem::create_directories(root + "/tmp/vornapp");
        std::filesystem::create_directories(root + "/opt/vornapp");
        setenv("VORNAPP_ROOT", root.c_str(), 1);
        setenv("VORNAPP_ROOT_OWNED", "1", 1);
        execv("/proc/self/exe", argv);
        perror("execv");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    if (std::getenv("VORNAPP_ROOT_OWNED") != nullptr) {
        std::error_code ec;
        std::filesystem::remove_all(std::getenv("VORNAPP_ROOT"), ec);
    }
    return status;
}
