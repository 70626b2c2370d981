// Shell command runners: the command text is run by /bin/sh, as its callers intend; callers must
// not build it from outside input.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
    std::vector<std::string> lines;  // output pieces in order, each with its line end where it had one
    int code = 1;  // exit status; 1 when the command could not run, 128+n when killed by signal n
};

// Runs the command and returns its exit status; its output is logged at level 1.
int execute_command(const std::string& command);
// The same, returning the output (standard output only) as well.
CommandResult execute_command_ret(const std::string& command);
// Runs a program (argv[0] is its path) with an argument vector, no shell involved; returns its
// exit status as above.
int run_program(const std::vector<std::string>& argv);
// The same, returning its standard output as execute_command_ret does.
CommandResult run_program_ret(const std::vector<std::string>& argv);
