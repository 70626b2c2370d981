/*
 * Runs Stream with two scripted sources in place of real media and checks the order, timing and
 * end of its sample loop. The stream picks the source whose current sample is due first, hands
 * that sample to the handler, then moves the source on; before it may have to wait it calls the
 * idle handler. Handlers run on the stream's thread and note events in Seen, whose condition
 * variable wakes the test. Sample times count in microseconds from the stream's startTime.
 */
#include "Stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

// A source that walks through a fixed list of (time, text) samples, then repeats the last.
class ListSource final : public StreamSource {
  public:
    ListSource(std::vector<std::pair<uint64_t, std::string>> samples) : samples_(std::move(samples)) {}
    void start() override {
        ++starts;
        index_ = 0;
    }
    void stop() override { ++stops; }
    void readNextSample() override {
        // The index never passes the last sample, so sampleData() stays valid at the end;
        // `exhausted` records that a read went beyond it.
        if (index_ + 1 < samples_.size())
            ++index_;
        else
            exhausted = true;
    }
    // Half the range lies too far ahead ever to fall due, yet leaves room to add the start time
    // without overflowing.
    uint64_t sampleTime() override { return exhausted ? UINT64_MAX / 2 : samples_[index_].first; }
    uint64_t sampleDuration() override { return 0; }
    // Looks at the current index: {0, 1} says that samples 1 and 2 can be read without waiting.
    bool nextSampleBuffered() override { return bufferedAfter.count(index_) > 0 && !exhausted; }
    Sample sampleData() override {
        const std::string& s = samples_[index_].second;
        Sample out(s.size());
        std::memcpy(out.data(), s.data(), s.size());
        return out;
    }
    // Counted on the stream's thread, read by the test.
    std::atomic<int> starts{0}, stops{0};
    // start() rewinds the index but leaves this set, so a source read past its end stays silent
    // after a restart.
    bool exhausted = false;
    std::set<size_t> bufferedAfter;  // indexes whose next sample is already at hand

  private:
    std::vector<std::pair<uint64_t, std::string>> samples_;
    size_t index_ = 0;
};

struct Seen {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> names;
    std::vector<uint64_t> lateness;  // µs between due and delivery

    void note(std::string name) {
        std::lock_guard<std::mutex> lock(mutex);
        names.push_back(std::move(name));
        cv.notify_all();
    }
    void wait(size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        // Returns as soon as n events exist; more may follow, so the tests compare only the first
        // n. The 10 s limit turns a hang into a failure.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return names.size() >= n; }));
    }
};

std::string text(const Sample& s) {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// Times 0 and 20000 occur in both sources, and there the video sample has to come first. Three
// video and four audio samples make the seven events.
TEST(Stream, ReleasesTheEarliestSampleFirstVideoOnTiesAtItsTime) {
    auto video = std::make_shared<ListSource>(
        std::vector<std::pair<uint64_t, std::string>>{{0, "v0"}, {20000, "v20"}, {40000, "v40"}});
    auto audio = std::make_shared<ListSource>(std::vector<std::pair<uint64_t, std::string>>{
        {0, "a0"}, {10000, "a10"}, {20000, "a20"}, {30000, "a30"}});
    Seen seen;
    auto stream = std::make_shared<Stream>(video, audio);
    stream->onSample([&](Stream::StreamSourceType type, uint64_t time, const Sample& sample) {
        std::lock_guard<std::mutex> lock(seen.mutex);
        std::string name = text(sample);
        EXPECT_EQ(name[0] == 'v', type == Stream::StreamSourceType::Video) << name;
        seen.names.push_back(name);
        // Unsigned on purpose: a sample delivered 1 µs early wraps to UINT64_MAX, which the check
        // at the end catches as far above UINT64_MAX / 4.
        seen.lateness.push_back(nowMicroseconds() - stream->startTime - time);
        seen.cv.notify_all();
    });
    stream->start();
    EXPECT_TRUE(stream->isRunning());
    seen.wait(7);
    stream->stop();
    EXPECT_FALSE(stream->isRunning());
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(std::vector<std::string>(seen.names.begin(), seen.names.begin() + 7),
              (std::vector<std::string>{"v0", "a0", "a10", "v20", "a20", "a30", "v40"}));
    EXPECT_EQ(video->starts, 1);
    EXPECT_EQ(audio->stops, 1);
    for (uint64_t late : seen.lateness)
        EXPECT_LT(late, UINT64_MAX / 4) << "a sample went out before it was due";
}

TEST(Stream, IdleComesBeforeEveryWaitAndNotBetweenSamplesAtHand) {
    auto video = std::make_shared<ListSource>(
        std::vector<std::pair<uint64_t, std::string>>{{0, "v0"}, {0, "v1"}, {0, "v2"}, {30000, "v3"}});
    video->bufferedAfter = {0, 1};  // v1 and v2 arrived with v0
    // Due after 10 s, so audio plays no part in the expected order.
    auto audio = std::make_shared<ListSource>(std::vector<std::pair<uint64_t, std::string>>{{10000000, "a"}});
    Seen seen;
    auto stream = std::make_shared<Stream>(video, audio);
    stream->onSample(
        [&](Stream::StreamSourceType, uint64_t, const Sample& sample) { seen.note(text(sample)); });
    // Written to the same list as the samples, so the list shows where each idle call fell between
    // them.
    stream->onIdle([&] { seen.note("idle"); });
    stream->start();
    // Four samples and three idle calls. The last idle follows v3, when the video source has run
    // out and audio is still seconds away.
    seen.wait(7);
    stream->stop();
    std::lock_guard<std::mutex> lock(seen.mutex);
    // After v2 the read may wait, then v3 is not due yet: two waits, each announced.
    EXPECT_EQ(std::vector<std::string>(seen.names.begin(), seen.names.begin() + 7),
              (std::vector<std::string>{"v0", "v1", "v2", "idle", "idle", "v3", "idle"}));
}

TEST(Stream, TheHandlerMayStopTheStreamAndAStartRunsItAgain) {
    auto video =
        std::make_shared<ListSource>(std::vector<std::pair<uint64_t, std::string>>{{0, "v"}, {1000, "v"}});
    auto audio = std::make_shared<ListSource>(std::vector<std::pair<uint64_t, std::string>>{{500, "a"}});
    Seen seen;
    auto stream = std::make_shared<Stream>(video, audio);
    // The stream is captured by reference: a copy of the shared_ptr inside the stream's own
    // handler would keep it alive for good.
    stream->onSample([&](Stream::StreamSourceType, uint64_t, const Sample& sample) {
        seen.note(text(sample));
        // Called on the stream's own thread, so a stop() that waited for the running handler would
        // never return.
        stream->stop();  // as the fan-out does when no viewer is ready
    });
    stream->start();
    seen.wait(1);
    // The chain ends: nothing more arrives, and the sources were stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        // The inner scope gives the mutex back before the restart; the handler and seen.wait()
        // both need it.
        std::lock_guard<std::mutex> lock(seen.mutex);
        EXPECT_EQ(seen.names.size(), 1u);
    }
    EXPECT_FALSE(stream->isRunning());
    EXPECT_EQ(video->stops, 1);
    stream->start();
    // The second event is "v" again, because start() takes the source back to its first sample.
    seen.wait(2);
    EXPECT_EQ(video->starts, 2);
}

TEST(Stream, DestroyingARunningStreamWaitsForItsSampleTask) {
    auto video = std::make_shared<ListSource>(std::vector<std::pair<uint64_t, std::string>>{{0, "v"}});
    auto audio = std::make_shared<ListSource>(std::vector<std::pair<uint64_t, std::string>>{{0, "a"}});
    std::atomic<int> samples{0};
    {
        // The block holds the only shared_ptr, so leaving it destroys the stream without a call to
        // stop().
        auto stream = std::make_shared<Stream>(video, audio);
        stream->onSample([&](Stream::StreamSourceType, uint64_t, const Sample&) {
            ++samples;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        stream->start();
        // Destruction must meet a stream that is already delivering; the 5 ms sleep in the handler
        // makes it likely that a sample is in progress.
        while (samples == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Taken right after destruction. A sample task still alive would raise the count, or touch
    // `samples`, during the next 20 ms.
    int after = samples;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(samples, after);
    // Destruction alone stops the sources, and does so once.
    EXPECT_EQ(video->stops, 1);
}

}  // namespace
