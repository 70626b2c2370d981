#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "core/Errors.h"
#include "core/FileLock.h"

namespace {

TEST(FileLock, ExcludesAnotherProcessAndKeepsWholeContent) {
    const std::string path = std::string(std::getenv("VORNAPP_ROOT")) + "/locks/abr.lock";
    // The child holds the lock from "ready" until it is told to let go (or the bound ends it).
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        alarm(60);
        FileLock lock(path, 1, 1);
        lock.writeToFile(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9});
        char c = 'x';
        if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1)
            _exit(1);
        _exit(0);
    }
    char c = 'x';
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_THROW(FileLock(path, 3, 10), vornapp::lockfile_error);
    ASSERT_EQ(write(release[1], &c, 1), 1);

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    FileLock lock(path, 100, 10);
    EXPECT_EQ(lock.readBinaryFromFile(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_TRUE(lock.writeToFile(std::vector<uint8_t>{42}));  // a shorter record leaves no tail
    EXPECT_EQ(lock.readBinaryFromFile(), std::vector<uint8_t>{42});
}

}  // namespace
