#include "RunCommand.h"

#include "services/Command.h"
#include "vornapp/Logger.h"

namespace {
constexpr size_t kCommandBuffer = 1024;
}

std::string command_text(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& arg : argv) {
        if (!text.empty())
            text += ' ';
        text += arg;
    }
    return text;
}

int run_command(const std::vector<std::string>& argv) {
    const std::string text = command_text(argv);
    // The empty check comes first, since argv[0] may only be read when there is one.
    if (argv.empty() || argv[0].empty() || text.size() >= kCommandBuffer) {
        vornapp::Logger::log(4, "Command refused: %zu bytes do not fit %zu", text.size(), kCommandBuffer);
        return -1;
    }
    vornapp::Logger::log(1, "exec: %s", text.c_str());
    return run_program(argv);
}
