#include "vornapp/Command.h"

#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "vornapp/Logger.h"

extern char** environ;

namespace {

int exit_status(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

CommandResult execute_command_ret(const std::string& command) {
    CommandResult result;
    vornapp::Logger::log(1, "exec: %s", command.c_str());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        vornapp::Logger::log(5, "popen: %s", std::strerror(errno));
        return result;
    }
    char buffer[1024];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        vornapp::Logger::log(1, "%s", buffer);
        result.lines.emplace_back(buffer);
    }
    const int status = ::pclose(pipe);
    result.code = status < 0 ? 1 : exit_status(status);
    return result;
}

int execute_command(const std::string& command) {
    return execute_command_ret(command).code;
}

int run_program(const std::vector<std::string>& argv) {
    if (argv.empty())
        return 1;
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return 1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    return exit_status(status);
}

std::string md5sum(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        return {};
    }
    char chunk[65536];
    while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0)
        EVP_DigestUpdate(ctx, chunk, in.gcount());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const bool ok = !in.bad() && EVP_DigestFinal_ex(ctx, digest, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}
