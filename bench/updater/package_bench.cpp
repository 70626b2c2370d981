// A 200 MB package from a local HTTP server (Python's http.server), downloaded and its digest
// checked the updater's way, beside `curl -o` plus `md5sum` of the same file in the same run. Each
// side runs in a child process of its own, so that its peak resident memory is its own.
// Usage: package_bench [MB]  (the files go to a folder under $TMPDIR or /tmp, removed at the end)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "PackageDownload.h"
#include "PeerProcess.h"
#include "Updater.h"
#include "core/md5sum.h"
#include "vornapp/ExecArgv.h"
#include "vornapp/Logger.h"

namespace {

constexpr int kRuns = 3;
using Clock = std::chrono::steady_clock;

struct Figure {
    double seconds = 0;
    long peakKiB = 0;  // peak resident memory of the child
    bool ok = false;
};

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sends the descriptor's output nowhere.
void quiet(int fd) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, fd);
    ::close(null);
}

// Runs work in a child process and measures it from the outside.
template <typename Work>
Figure in_child(Work work) {
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(work());
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    return {since(start), usage.ru_maxrss, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

Figure program(const std::vector<std::string>& argv) {
    return in_child([&] {
        quiet(STDOUT_FILENO);
        const std::vector<char*> args = vornapp::exec_argv(argv);
        ::execv(args[0], args.data());
        return 127;
    });
}

void write_package(const std::string& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::mt19937_64 random(42);
    std::vector<uint64_t> block(1 << 17);  // 1 MiB
    for (size_t done = 0; done < bytes; done += block.size() * 8) {
        for (auto& word : block)
            word = random();
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(std::min(bytes - done, block.size() * 8)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp ? tmp : "/tmp") + "/package-bench.XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    // The updater's record and logs go under a root of the bench's own: set before the common
    // library reads it, so the bench runs itself again.
    if (std::getenv("VORNAPP_ROOT") == nullptr) {
        ::setenv("VORNAPP_ROOT", dir.c_str(), 1);
        ::execv("/proc/self/exe", argv);
        return 1;
    }
    dir = std::getenv("VORNAPP_ROOT");
    const std::string served = dir + "/served";
    std::filesystem::create_directories(served);
    const std::string package = served + "/update.tar.gz";
    write_package(package, megabytes << 20);
    std::ofstream(package + ".md5") << md5sum(package);

    vornapp::Logger::init_cleanup("package-bench", dir, 1, 2, 1 << 20, 1);
    // The server's request lines are not the bench's output.
    const int errors = ::dup(STDERR_FILENO);
    quiet(STDERR_FILENO);
    PeerProcess server(
        {"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", served});
    ::dup2(errors, STDERR_FILENO);
    ::close(errors);
    const auto line = server.waitFor("Serving HTTP on 127.0.0.1 port ");
    if (!line) {
        std::fprintf(stderr, "no HTTP server\n");
        return 1;
    }
    const std::string url = "http://127.0.0.1:" + line->substr(0, line->find(' ')) + "/update.tar.gz";

    std::vector<Figure> updater, curl, md5;
    for (int run = 0; run < kRuns; ++run) {
        const std::string ours = dir + "/ours.tar.gz";
        const std::string theirs = dir + "/theirs.tar.gz";
        auto side_updater = [&] {
            updater.push_back(in_child([&] {
                Updater state;
                download_package(url, ours);
                ::_exit(state.checkMd5(ours) == 0 ? 0 : 1);  // without the updater's 3 s farewell
                return 0;
            }));
        };
        auto side_peer = [&] {
            curl.push_back(
                program({"/usr/bin/curl", "-s", "-o", theirs, url, "-o", theirs + ".md5", url + ".md5"}));
            md5.push_back(program({"/usr/bin/md5sum", theirs}));
        };
        if (run % 2 == 0) {
            side_updater();
            side_peer();
        } else {
            side_peer();
            side_updater();
        }
        std::filesystem::remove(ours);
        std::filesystem::remove(theirs);
    }

    auto best = [](const std::vector<Figure>& figures) {
        return std::min_element(figures.begin(), figures.end(),
                                [](const Figure& a, const Figure& b) { return a.seconds < b.seconds; })
            ->seconds;
    };
    auto peak = [](const std::vector<Figure>& figures) {
        long most = 0;
        for (const auto& f : figures)
            most = std::max(most, f.peakKiB);
        return most;
    };
    bool ok = true;
    for (const auto* side : {&updater, &curl, &md5})
        for (const auto& f : *side)
            ok = ok && f.ok;
    const double ours = best(updater);
    double theirs = 0;
    for (int run = 0; run < kRuns; ++run)
        theirs = run == 0 ? curl[run].seconds + md5[run].seconds
                          : std::min(theirs, curl[run].seconds + md5[run].seconds);
    std::printf("package: %zu MB from http.server on loopback, best of %d runs of each side\n", megabytes,
                kRuns);
    std::printf("%-34s %8.3f s\n", "updater: download + digest check", ours);
    std::printf("%-34s %8.3f s  (curl %.3f s, md5sum %.3f s at best)\n", "peer: curl -o + md5sum", theirs,
                best(curl), best(md5));
    std::printf("%-34s %8.2f\n", "ratio updater / peer", ours / theirs);
    std::printf("%-34s %8ld KiB  (package %zu KiB; curl %ld KiB, md5sum %ld KiB)\n", "peak resident, updater",
                peak(updater), megabytes << 10, peak(curl), peak(md5));
    std::printf("all transfers and checks %s\n", ok ? "succeeded" : "FAILED");
    server.stop();
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
