// UdhcpcDHCPClient against busybox udhcpd across a veth pair. The client runs in a network
// namespace and a mount namespace of the test's own, where the board's event script (which
// prints the lease's name servers) is mounted over the system's, so nothing outside changes.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <string>

#include "LogCapture.h"
#include "ScratchDir.h"
#include "netvane/DHCPClient.h"

namespace netvane::test {
namespace {

// udhcpc runs this script with the event as its first argument and the lease in environment
// variables such as ip, mask and dns. A lease without a mask falls back to /24. Each name server
// becomes one "adding dns" line of output, and the lease test expects the client to return the
// same servers in the same order.
const char kEventScript[] = R"(#!/bin/sh
case "$1" in
  deconfig)
    ip -4 addr flush dev "$interface"
    ip link set "$interface" up
    ;;
  bound|renew)
    ip -4 addr flush dev "$interface"
    ip addr add "$ip/${mask:-24}" dev "$interface"
    for i in $dns; do
      echo "adding dns $i"
    done
    ;;
esac
exit 0
)";

const char kSystemScript[] = "/etc/udhcpc/default.script";

Interface named(const std::string& name) {
    Interface iface;
    std::snprintf(iface.ifname, sizeof(iface.ifname), "%s", name.c_str());
    return iface;
}

class Dhcp : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the test runs in network and mount namespaces of its own";
        // Checked before anything is unshared or mounted. The script must already exist because a
        // bind mount of a file needs an existing target.
        if (std::system("command -v udhcpc >/dev/null && command -v udhcpd >/dev/null") != 0 ||
            access(kSystemScript, F_OK) != 0)
            GTEST_SKIP() << "udhcpc (with " << kSystemScript
                         << ") and udhcpd are needed; scripts/setup installs them";
        // Commands started later through std::system inherit both namespaces, which is how the
        // client's udhcpc comes to see c0 and the mounted script.
        ASSERT_EQ(unshare(CLONE_NEWNET | CLONE_NEWNS), 0) << strerror(errno);
        // A new mount namespace can still share mount events with the old one. Without making the
        // whole tree private first, the bind mount below could show up outside the test.
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << strerror(errno);

        dir = scratch_dir("netvane-dhcp");
        std::string script = dir + "/default.script";
        std::ofstream(script) << kEventScript;
        // The bind mount shows the file with its own mode, so without the execute bit udhcpc could
        // not run it.
        ASSERT_EQ(chmod(script.c_str(), 0755), 0);
        ASSERT_EQ(mount(script.c_str(), kSystemScript, nullptr, MS_BIND, nullptr), 0) << strerror(errno);

        // Client end c0 here; server end s0 in a namespace of its own.
        server_ns = "netvane-dhcpd-" + std::to_string(getpid());
        // The server's namespace must exist before s0 can move into it. The process id in its name
        // keeps simultaneous runs apart.
        run("ip link set lo up && ip link add c0 type veth peer name s0 && ip netns add " + server_ns +
            " && ip link set s0 netns " + server_ns + " && ip link set c0 up");
        // s0 is configured only after the move, since a link loses its addresses and its up state
        // when it changes namespace.
        run(in_server("ip link set lo up && ip link set s0 up && ip addr add 10.77.0.1/24 dev s0"));
    }

    // Also runs after a skipped or failed SetUp, hence the guards on the process id and the name.
    // The server stops first, because a running process keeps its namespace alive even after the
    // name is deleted.
    void TearDown() override {
        stop_server();
        if (!server_ns.empty())
            std::system(("ip netns del " + server_ns).c_str());
    }

    static void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }
    // The inner sh keeps a whole && chain inside the namespace; otherwise the outer shell would
    // run everything after the first command outside. The command itself must not contain single
    // quotes.
    std::string in_server(const std::string& command) const {
        return "ip netns exec " + server_ns + " sh -c '" + command + "'";
    }

    void start_server() {
        std::ofstream(dir + "/udhcpd.conf") << "start 10.77.0.100\nend 10.77.0.110\ninterface s0\n"
                                            << "lease_file " << dir << "/udhcpd.leases\n"
                                            << "pidfile " << dir << "/udhcpd.pid\n"
                                            << "opt dns 10.77.0.53 10.77.0.54\nopt subnet 255.255.255.0\n"
                                            << "opt router 10.77.0.1\nopt lease 600\n";
        std::ofstream(dir + "/udhcpd.leases").flush();
        // With -f the daemon stays in the foreground of its background job, so $! remains its
        // process id. The echo is not in the background, so server.pid is complete when run
        // returns.
        run("ip netns exec " + server_ns + " udhcpd -f " + dir + "/udhcpd.conf >" + dir +
            "/udhcpd.log 2>&1 & echo $! >" + dir + "/server.pid");
        std::ifstream(dir + "/server.pid") >> server_pid;
        ASSERT_GT(server_pid, 0);
        // Waits at most 50 times 20 ms, one second, for the daemon's own pid file.
        for (int i = 0; i < 50 && access((dir + "/udhcpd.pid").c_str(), F_OK) != 0; ++i)
            usleep(20000);
    }
    void stop_server() {
        // Zeroing the id makes a second call harmless: the lease test stops the server itself and
        // TearDown calls this again.
        if (server_pid > 0) {
            kill(server_pid, SIGTERM);
            server_pid = 0;
        }
    }

    std::string dir;
    std::string server_ns;
    pid_t server_pid = 0;
    LogCapture log;
};

TEST_F(Dhcp, LeaseWithTheServersNameServersThenNoServer) {
    start_server();
    UdhcpcDHCPClient client(1, 3);
    ASSERT_EQ(client.acquire(named("c0")), 0);
    EXPECT_EQ(client.getNameservers(), (std::list<std::string>{"10.77.0.53", "10.77.0.54"}));
    EXPECT_TRUE(log.contains(2, "command: udhcpc -i c0 -T 1 -A 3 -n -q -f"));
    EXPECT_TRUE(log.contains(1, "acquired dhcp successful"));
    EXPECT_TRUE(log.contains(1, "DNS nameserver found: '10.77.0.53'"));
    EXPECT_TRUE(log.contains(1, "DNS nameserver found: '10.77.0.54'"));
    // The pool's host parts, 100 to 110, fit this pattern, and /24 is the server's subnet option
    // as the event script applied it.
    EXPECT_EQ(std::system("ip -4 addr show dev c0 | grep -q 'inet 10.77.0.1[01][0-9]*/24'"), 0);

    // The server is gone: the next acquire fails and finds no name server.
    stop_server();
    // stop_server only sends the signal, so the daemon gets 100 ms to exit.
    usleep(100000);
    log.clear();
    EXPECT_EQ(client.acquire(named("c0")), 1);
    EXPECT_TRUE(client.getNameservers().empty());
    EXPECT_TRUE(log.contains(4, "acquired dhcp failed"));
}

TEST(DhcpNames, UnsafeInterfaceNamesNeverReachTheShell) {
    const std::string marker = scratch_dir("netvane-names") + "/ran";
    const std::string names[] = {"eth0;touch " + marker,
                                 "$(touch " + marker + ")",
                                 "`touch " + marker + "`",
                                 "eth0 -s /x",
                                 "-s/tmp/x",
                                 "",
                                 ".",
                                 "..",
                                 "eth0|x",
                                 "x;reboot"};
    LogCapture log;
    UdhcpcDHCPClient client(1, 3);
    // Seeded so that the empty list after the first refusal shows that acquire cleared it.
    client.nameservers = {"10.0.0.1"};
    for (const std::string& name : names) {
        Interface iface;
        std::memcpy(iface.ifname, name.data(), std::min(name.size(), sizeof(iface.ifname) - 1));
        EXPECT_EQ(client.acquire(iface), 1) << name;
        EXPECT_TRUE(client.getNameservers().empty());
    }
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    // A started client would have logged its command line at level 2, so only level 4 refusals may
    // appear here.
    for (const LogLine& line : log.lines()) {
        EXPECT_EQ(line.level, 4);
        EXPECT_EQ(line.text.rfind("acquire: refused interface name '", 0), 0u) << line.text;
    }

    // Dots, dashes and underscores inside a name are accepted, and so are 15 characters, the
    // longest name Linux allows.
    for (const char* good : {"eth0", "wwan0", "rmnet_data0", "eth0.100", "br-lan", "abcdefghijklmno"})
        EXPECT_TRUE(is_safe_ifname(good)) << good;
}

}  // namespace
}  // namespace netvane::test
