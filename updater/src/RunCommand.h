// Commands of fixed paths, run from an argument vector (no shell reads them).
#pragma once

#include <string>
#include <vector>

// Runs argv[0] with the arguments and gives its exit status. The command's text (the arguments
// joined by spaces) must fit the board's 1024-byte command buffer: an empty command or one of
// 1024 bytes or more gives -1 without running anything.
int run_command(const std::vector<std::string>& argv);

// The command's text as it is logged and measured.
std::string command_text(const std::vector<std::string>& argv);
