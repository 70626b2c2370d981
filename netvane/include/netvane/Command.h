// Shell command runner: output (standard error included) is logged line by line.
#pragma once

#include <string>
#include <vector>

namespace netvane {

struct CommandResult {
    std::vector<std::string> lines;  // output chunks in order, with their line ends
    int code = 1;                    // exit status; 1 when the command could not be run
};

// Exit status of the command; 128 + the signal number when it was killed by a signal.
int execute_command(const char* command);
CommandResult execute_command_ret(const char* command);

}  // namespace netvane
