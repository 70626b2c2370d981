// UART on a real pty: raw bytes both ways, time-outs, bounded writes, hang-up and re-open.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "Emulator.h"
#include "serial/UART.h"

namespace {

// The constructor closes its own slave descriptor, so the UART opened by name holds the only slave
// end, and the master stays open for the test to play the far end. The destructor closes the
// master, which hangs the slave up.
struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        int s;
        char name[256];
        if (openpty(&master, &s, name, nullptr, nullptr) == 0) {
            slave = name;
            ::close(s);
        }
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
    }
};

TEST(UART, RawBytesBothWaysOnAPty) {
    Pty pty;
    UART uart(pty.slave, 921600);
    ASSERT_TRUE(uart.isOpen());
    // Bytes a cooked tty would change: CR, LF, XON/XOFF, Ctrl-C, 0xFF.
    const std::vector<uint8_t> sent = {0x0D, 0x0A, 0x11, 0x13, 0x03, 0x00, 0xFF, 0xFD};
    // The UART is constructed before these bytes are sent because opening it puts the line in raw
    // mode; bytes arriving earlier would go through the tty's cooked input processing.
    ASSERT_EQ(::write(pty.master, sent.data(), sent.size()), ssize_t(sent.size()));
    std::vector<uint8_t> got(64);
    int n = uart.read(got.data(), got.size());
    ASSERT_EQ(n, int(sent.size()));
    got.resize(n);
    EXPECT_EQ(got, sent);

    EXPECT_EQ(uart.write(sent.data(), sent.size()), int(sent.size()));
    std::vector<uint8_t> back(64);
    ssize_t m = ::read(pty.master, back.data(), back.size());
    back.resize(m > 0 ? m : 0);
    EXPECT_EQ(back, sent);
}

TEST(UART, ReadTimesOutWithZeroAndReconfigureChecksTheRate) {
    Pty pty;
    UART uart(pty.slave, 57600);
    uint8_t b[8];
    EXPECT_EQ(uart.read(b, sizeof b), 0);
    EXPECT_TRUE(uart.reconfigure(115200));
    EXPECT_EQ(uart.baud(), 115200);
    SKIP_UNDER_EMULATOR(kEmulatorLacksTermios2);
    EXPECT_TRUE(uart.reconfigure(420000));  // no termios constant: set through termios2
    EXPECT_EQ(uart.baud(), 420000);
    // A refused rate must leave the last accepted one in force, so baud() still gives 420000.
    EXPECT_FALSE(uart.reconfigure(1));
    EXPECT_EQ(uart.baud(), 420000);
}

TEST(UART, MissingDeviceOrBadRateLeavesItClosed) {
    UART missing("/nonexistent/tty", 115200);
    EXPECT_FALSE(missing.isOpen());
    // Zeroed because the write below reads from it.
    uint8_t b[4] = {};
    EXPECT_EQ(missing.read(b, sizeof b), -1);
    EXPECT_EQ(missing.write(b, sizeof b), -1);
    Pty pty;
    UART badRate(pty.slave, 7);
    EXPECT_FALSE(badRate.isOpen());
}

TEST(UART, WriteToALineNobodyDrainsGivesUpInBoundedTime) {
    Pty pty;
    UART uart(pty.slave, 921600);
    std::vector<uint8_t> chunk(4096, 0x55);
    auto start = std::chrono::steady_clock::now();
    // Starts at 1 so that the loop is entered; the first 0 or -1 ends it. At most 64 x 4096 =
    // 262144 bytes are offered, and 64 waits of kWriteTimeoutMs would take 6.4 s, under the 10 s
    // limit.
    int last = 1;
    for (int i = 0; i < 64 && last > 0; ++i)
        last = uart.write(chunk.data(), chunk.size());
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LE(last, int(chunk.size()));
    EXPECT_LT(took, std::chrono::seconds(10));  // a blocking write would hang here for ever
}

TEST(UART, HangUpClosesThePortAndReadReportsIt) {
    // Held by pointer so that the master can be closed while the UART is still open.
    auto pty = std::make_unique<Pty>();
    UART uart(pty->slave, 115200);
    ASSERT_TRUE(uart.isOpen());
    pty.reset();  // the far end goes away
    uint8_t b[8];
    // The read comes before the isOpen() check because it is the failing read that closes the
    // port.
    EXPECT_EQ(uart.read(b, sizeof b), -1);
    EXPECT_FALSE(uart.isOpen());
}

}  // namespace
