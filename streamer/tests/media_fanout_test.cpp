/*
 * Drives MediaFanout with made-up RTP packets and records what its callbacks receive. onSample()
 * collects video, flush() or an audio sample sends it on, and the sends may run on several
 * threads, so the tests call drain() before they read the records. The sequence number inside each
 * packet identifies it on arrival, which lets the tests compare order and loss per viewer. Buffer
 * addresses and thread ids show whether packets are shared and the work is spread.
 */
#include "MediaFanout.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Type = Stream::StreamSourceType;

// A 40-byte packet with version 2, payload type 96 and the sequence number in network byte order:
// 258 becomes the bytes 1 and 2. The rest stays zero.
Sample rtpPacket(uint16_t seq) {
    Sample p(40, std::byte(0));
    p[0] = std::byte(0x80);
    p[1] = std::byte(96);
    p[2] = std::byte(seq >> 8);
    p[3] = std::byte(seq & 0xff);
    return p;
}

uint16_t seqOf(const rtc::binary& p) {
    return static_cast<uint16_t>(std::to_integer<unsigned>(p[2]) << 8 | std::to_integer<unsigned>(p[3]));
}

// Viewers that only note what reaches them, and on which thread.
struct Recorder {
    std::mutex mutex;
    std::set<std::string> ready;  // changed by the test between bursts, on the test's thread
    std::map<std::string, std::vector<uint16_t>> seqs;
    std::map<std::string, std::set<std::thread::id>> threads;
    // Keyed by sequence number. One address in the set means that the viewers were handed the same
    // buffer.
    std::map<uint16_t, std::set<const rtc::binary*>> copies;  // distinct buffers per packet
    std::vector<uint64_t> audioTimes;
    int stops = 0;

    MediaFanout::Viewers viewers() {
        MediaFanout::Viewers v;
        v.ready = [this](Type) {
            ReadyTracks tracks;
            for (const auto& id : ready)
                tracks.emplace_back(id, tracks_.at(id));
            return tracks;
        };
        v.send = [this](const ClientTrackData& data, Type type, const rtc::message_vector& packets,
                        uint64_t time) {
            // Sends for different viewers can come from different threads at once, and they share
            // these maps.
            std::lock_guard<std::mutex> lock(mutex);
            const std::string& id = idOf_.at(&data);
            if (type == Type::Audio) {
                audioTimes.push_back(time);
                // Audio leaves here, so `threads`, `seqs` and `copies` describe video only.
                return;
            }
            threads[id].insert(std::this_thread::get_id());
            for (const auto& p : packets) {
                seqs[id].push_back(seqOf(*p));
                copies[seqOf(*p)].insert(p.get());
            }
        };
        v.noneReady = [this] { ++stops; };
        return v;
    }

    // The track data has null members because only its address matters: send() looks the viewer up
    // by it. `tracks_` keeps the object alive, so the address stays valid as a key.
    void add(const std::string& id) {
        auto data = std::make_shared<ClientTrackData>(nullptr, nullptr);
        tracks_[id] = data;
        idOf_[data.get()] = id;
    }

  private:
    std::map<std::string, std::shared_ptr<ClientTrackData>> tracks_;
    std::map<const ClientTrackData*, std::string> idOf_;
};

TEST(MediaFanout, EveryViewerGetsItsBurstsInOrderSharedAcrossRegroupings) {
    Recorder recorder;
    for (int i = 0; i < 60; ++i)
        recorder.add("viewer-" + std::to_string(i));
    // The callbacks point into `recorder`, so it is declared first and destroyed last.
    MediaFanout fanout(recorder.viewers(), 4);
    // Viewers come and go so that the number of groups changes back and forth (1 to 4).
    const size_t counts[] = {3, 20, 60, 35, 60, 5, 50, 17};
    std::map<std::string, std::vector<uint16_t>> expected;
    uint16_t seq = 0;
    for (size_t round = 0; round < 40; ++round) {
        size_t count = counts[round % 8];
        recorder.ready.clear();
        for (size_t i = 0; i < count; ++i)
            recorder.ready.insert("viewer-" + std::to_string(i));
        for (int burst = 0; burst < 3; ++burst) {
            // Bursts hold 1 to 5 packets: round 3, burst 2 gives 1 + 5 % 5 = 1, round 4, burst 0
            // gives 5.
            size_t packets = 1 + (round + burst) % 5;
            for (size_t p = 0; p < packets; ++p) {
                fanout.onSample(Type::Video, 0, rtpPacket(seq));
                for (const auto& id : recorder.ready)
                    expected[id].push_back(seq);
                ++seq;
            }
            // Ends the burst before `ready` may change, so its packets belong to exactly the
            // viewers noted in `expected`.
            EXPECT_TRUE(fanout.flush());
        }
    }
    // Sends may still be under way after the last flush; the maps are read without the lock from
    // here on.
    fanout.drain();
    EXPECT_EQ(recorder.seqs, expected);  // nothing lost, nothing reordered, nothing twice
    for (const auto& [seq, buffers] : recorder.copies)
        EXPECT_EQ(buffers.size(), 1u) << "packet " << seq << " was copied per viewer";
    std::set<std::thread::id> used;
    // Joined over all viewers, since a viewer may change threads when the groups change.
    for (const auto& [id, threads] : recorder.threads)
        used.insert(threads.begin(), threads.end());
    EXPECT_GT(used.size(), 1u);  // 60 viewers are more than one thread serves
    EXPECT_EQ(recorder.stops, 0);
}

TEST(MediaFanout, AudioGoesOutAtOnceAndNoReadyViewerStopsTheStream) {
    Recorder recorder;
    recorder.add("a");
    MediaFanout fanout(recorder.viewers(), 2);
    recorder.ready = {"a"};
    // Not flushed here: the audio sample that follows has to push it out.
    fanout.onSample(Type::Video, 0, rtpPacket(1));
    fanout.onSample(Type::Audio, 20000, Sample(10, std::byte(1)));  // the kept video goes first
    fanout.drain();
    EXPECT_EQ(recorder.seqs["a"], std::vector<uint16_t>{1});
    EXPECT_EQ(recorder.audioTimes, std::vector<uint64_t>{20000});

    // Too short to be RTP: nothing is sent, but the sample still counts as seen.
    fanout.onSample(Type::Video, 0, Sample(11, std::byte(0x80)));
    // A fixed RTP header takes 12 bytes, so the 11-byte sample is dropped. The result is still
    // true because it tells whether a viewer is ready, not whether something was sent.
    EXPECT_TRUE(fanout.flush());
    EXPECT_EQ(recorder.stops, 0);

    recorder.ready.clear();
    fanout.onSample(Type::Video, 0, rtpPacket(2));
    EXPECT_FALSE(fanout.flush());
    EXPECT_EQ(recorder.stops, 1);
    // Audio does not wait for a flush, so it finds the missing viewer itself and reports a second
    // stop.
    fanout.onSample(Type::Audio, 40000, Sample(10, std::byte(1)));
    EXPECT_EQ(recorder.stops, 2);
    fanout.drain();
    // Packet 2 and the second audio sample were discarded, not kept for a later viewer.
    EXPECT_EQ(recorder.seqs["a"], std::vector<uint16_t>{1});
    EXPECT_EQ(recorder.audioTimes.size(), 1u);
}

}  // namespace
