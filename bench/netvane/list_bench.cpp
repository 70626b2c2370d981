// Lists 10,000 routes and 1,000 addresses with libnetvane and with ip -j in one fresh network
// namespace, and prints time per listing (median of the runs) and memory beside each other.
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "netvane/AddressManager.h"
#include "netvane/InterfaceManager.h"
#include "netvane/RouteManager.h"
#include "vornapp/ExecArgv.h"

// Heap use of this process: bytes in use now and the most in use since the last reset.
namespace {
// Counts the sizes callers ask for through operator new, without the size headers; memory a C
// library takes with malloc directly is not seen.
std::atomic<size_t> heap_now{0};
std::atomic<size_t> heap_peak{0};
}  // namespace

// Replaces the global operator new. The requested size is stored in front of the block handed out,
// so operator delete can take the same number off heap_now.
void* operator new(size_t size) {
    void* p = std::malloc(size + sizeof(size_t));
    if (p == nullptr)
        throw std::bad_alloc();
    *static_cast<size_t*>(p) = size;
    size_t now = heap_now += size;
    size_t peak = heap_peak.load();
    // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
    // has stored a higher one: with now 120 and peak 100, a rival's 130 makes the exchange fail
    // and the test 120 > 130 stops it.
    while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<size_t*>(p) + 1;
}

void operator delete(void* p) noexcept {
    if (p == nullptr)
        return;
    size_t* block = static_cast<size_t*>(p) - 1;
    heap_now -= *block;
    std::free(block);
}

// The header already holds the size, so the one passed in is ignored.
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}

namespace {

constexpr int kRoutes = 10000;
constexpr int kAddresses = 1000;
constexpr int kRuns = 15;

using Clock = std::chrono::steady_clock;

// The fields differ by source: for the library, peak heap and entries listed; for ip, resident
// size and bytes of output.
struct Figures {
    double medianMs;
    size_t memoryKiB;
    size_t items;
};

// Sorts its own copy. With 15 runs it picks index 7, which has seven values on each side; v must
// not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The library: time per listing, and the peak heap of one listing over what was in use before.
template <typename List>
Figures measure_library(List list) {
    std::vector<double> times;
    size_t items = 0;
    size_t peak = 0;
    for (int i = 0; i < kRuns; ++i) {
        size_t before = heap_now.load();
        // Restarting the peak at the current use makes the later difference this run's own,
        // whatever the process held before it.
        heap_peak.store(before);
        auto start = Clock::now();
        items = list();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        peak = std::max(peak, heap_peak.load() - before);
    }
    return {median(times), peak / 1024, items};
}

// ip -j: time per run with its output read off to the end, and its maximum resident size.
Figures measure_ip(const std::vector<std::string>& args) {
    std::vector<double> times;
    long maxrss = 0;
    size_t bytes = 0;
    for (int i = 0; i < kRuns; ++i) {
        int out[2];
        if (pipe(out) != 0)
            std::exit(1);
        auto start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            const std::vector<char*> argv = vornapp::exec_argv(args);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        char chunk[65536];
        ssize_t n;
        bytes = 0;
        while ((n = read(out[0], chunk, sizeof(chunk))) > 0)
            bytes += static_cast<size_t>(n);
        close(out[0]);
        int status;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        maxrss = std::max(maxrss, usage.ru_maxrss);
    }
    return {median(times), static_cast<size_t>(maxrss), bytes};
}

// Exits on failure, since listings of a half-built set-up would give misleading figures.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

}  // namespace

int main() {
    // Done before anything else because the shells and ip processes started later inherit this
    // namespace, so the links, routes and addresses stay out of the host's.
    if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "netvane_list_bench needs root: it lists in a network namespace of its own\n");
        return 77;
    }
    run("ip link set lo up && ip link add v0 type veth peer name v1 && ip link set v1 up && ip link set v0 "
        "up");
    char batch[] = "/tmp/netvane-bench-XXXXXX";
    int fd = mkstemp(batch);
    FILE* f = fdopen(fd, "w");
    for (int i = 0; i < kRoutes; ++i)
        std::fprintf(f, "route add 10.%d.%d.0/24 dev v0 metric %d\n", 1 + i / 256, i % 256, 100 + i % 7);
    // The last octet stays within 1 to 250: i = 999 gives 172.16.3.250.
    for (int i = 0; i < kAddresses; ++i)
        std::fprintf(f, "addr add 172.16.%d.%d/32 dev v0\n", i / 250, 1 + i % 250);
    // Flushes the buffered lines, which must be in the file before ip reads it.
    std::fclose(f);
    run(std::string("ip -batch ") + batch);
    unlink(batch);

    // Set up after unshare, as a netlink socket stays in the network namespace it was opened in.
    netvane::NetCtl::_ctx = std::make_unique<netvane::NetlinkCtx>(8192);
    netvane::InterfaceManager interfaces;
    netvane::Interface v0;
    for (const netvane::Interface& iface : interfaces.getNetworkInterfaces()) {
        if (iface.name() == "v0")
            v0 = iface;
    }
    netvane::RouteManager routes;
    netvane::AddressManager addresses;
    Figures libRoutes = measure_library([&] { return routes.getRoutes().size(); });
    Figures libAddresses = measure_library([&] { return addresses.getAddresses(v0).size(); });
    // "table all" also brings in the local table, where the kernel keeps a route for each address
    // added above.
    Figures ipRoutes = measure_ip({"ip", "-j", "route", "show", "table", "all"});
    Figures ipAddresses = measure_ip({"ip", "-j", "addr", "show", "dev", "v0"});

    std::printf("%d routes and %d addresses on one link; median of %d runs\n", kRoutes, kAddresses, kRuns);
    std::printf("%-36s %10s %12s %10s\n", "listing", "ms", "memory KiB", "items");
    std::printf("%-36s %10.2f %12zu %10zu\n", "libnetvane getRoutes", libRoutes.medianMs, libRoutes.memoryKiB,
                libRoutes.items);
    std::printf("%-36s %10.2f %12zu %10s\n", "ip -j route show table all", ipRoutes.medianMs,
                ipRoutes.memoryKiB, (std::to_string(ipRoutes.items / 1024) + " KiB").c_str());
    std::printf("%-36s %10.2f %12zu %10zu\n", "libnetvane getAddresses", libAddresses.medianMs,
                libAddresses.memoryKiB, libAddresses.items);
    std::printf("%-36s %10.2f %12zu %10s\n", "ip -j addr show dev v0", ipAddresses.medianMs,
                ipAddresses.memoryKiB, (std::to_string(ipAddresses.items / 1024) + " KiB").c_str());
    std::printf(
        "memory: libnetvane = peak heap of one listing (result included); ip = maximum resident size\n");
    return 0;
}
