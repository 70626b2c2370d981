// The serial lines' reader loop on a real pty, traced step by step: what each read returned, the
// error lines it logged and the pauses it took.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <string>
#include <thread>

#include "CRSFUart.h"
#include "MavlinkUart.h"
#include "PtyPair.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

namespace {

using vornapp::Globals;

// The reader's steps, one letter each: T a read that timed out, D one that brought bytes, E one
// that failed, L a "Read error" line logged, P a pause after an error.
struct Trace {
    std::mutex mutex;
    std::string steps;
    std::string bytes;
    void note(char step) {
        std::lock_guard<std::mutex> lock(mutex);
        steps += step;
    }
    std::string now() {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }
    // Waits (bounded) until the trace holds count steps of the kind.
    bool waitFor(char step, size_t count = 1) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            auto s = now();
            if (size_t(std::count(s.begin(), s.end(), step)) >= count)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

struct ErrorLines : vornapp::ILogger {
    Trace* trace = nullptr;
    void setLevel(vornapp::level) override {}
    void log(vornapp::level, const char* text) override {
        if (std::string(text).find("Read error") != std::string::npos)
            trace->note('L');
    }
    void flush() override {}
};

// A line whose reads and pauses are traced; the pause is short so that errors come quickly.
template <typename Line>
struct Traced : Line {
    Trace& trace;
    template <typename... Args>
    Traced(Trace& t, Args&&... args) : Line(std::forward<Args>(args)...), trace(t) {}
    ~Traced() override {
        Globals::m_threads_started = 0;
        this->join();  // the reader uses this class's overrides
    }
    int read(uint8_t* buffer, size_t size) override {
        int n = Line::read(buffer, size);
        if (n > 0) {
            std::lock_guard<std::mutex> lock(trace.mutex);
            trace.bytes.append(reinterpret_cast<const char*>(buffer), size_t(n));
        }
        trace.note(n > 0 ? 'D' : n == 0 ? 'T' : 'E');
        return n;
    }
    void pauseAfterError() override {
        trace.note('P');
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

template <typename Line>
class SerialReader : public ::testing::Test {};

struct MavlinkLine : Traced<MavlinkUart> {
    MavlinkLine(Trace& t, const std::string& path) : Traced(t, path, 115200) {}
};
// At a standard rate: the reader loop is what is tested, and an emulator without TCGETS2 cannot set
// CRSF's 420000 baud.
struct CrsfLine : Traced<CRSFUart> {
    CrsfLine(Trace& t, const std::string& path) : Traced(t, path, 115200, uint8_t(0xEE)) {}
};
using Lines = ::testing::Types<MavlinkLine, CrsfLine>;
TYPED_TEST_SUITE(SerialReader, Lines);

// A quiet line is waited out silently and the next bytes are handled as they come; a line that
// has gone logs one error per failed read and pauses before it is tried again.
TYPED_TEST(SerialReader, TimeOutIsTheWaitAndAnErrorPauses) {
    PtyPair pty;
    ASSERT_GE(pty.master, 0);
    // The port by a name of the test's own: once it is removed, the line cannot come back, not
    // even as another test's pty under the freed number.
    const std::string port = std::string(std::getenv("VORNAPP_ROOT")) + "/ttyFC";
    ASSERT_EQ(::symlink(pty.slave.c_str(), port.c_str()), 0);
    Trace trace;
    ErrorLines log;
    log.trace = &trace;
    vornapp::Logger::_ilogger = &log;
    Globals::m_threads_started = 1;
    {
        TypeParam line(trace, port);
        line.setOnRead([](const uint8_t*, int) {});
        line.try_start();
        ASSERT_TRUE(trace.waitFor('T')) << trace.now();
        ASSERT_EQ(::write(pty.master, "\xfd\x01\x02", 3), 3);
        ASSERT_TRUE(trace.waitFor('D')) << trace.now();

        ::unlink(port.c_str());
        ::close(pty.master);
        pty.master = -1;
        ASSERT_TRUE(trace.waitFor('P', 3)) << trace.now();
        std::string steps = trace.now();
        size_t cut = 0;
        for (int pauses = 0; pauses < 3; ++pauses)
            cut = steps.find('P', cut) + 1;
        steps.resize(cut);  // up to the third pause
        EXPECT_TRUE(std::regex_match(steps, std::regex("T+D[TD]*(ELP){3}"))) << steps;
        std::lock_guard<std::mutex> lock(trace.mutex);
        EXPECT_EQ(trace.bytes, "\xfd\x01\x02");
    }
    vornapp::Logger::_ilogger = nullptr;
}

}  // namespace
