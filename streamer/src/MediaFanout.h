// Sends each sample of the stream to the matching track of every ready viewer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client.h"
#include "DispatchQueue.h"
#include "Stream.h"

using ReadyTracks = std::vector<std::pair<std::string, std::shared_ptr<ClientTrackData>>>;

// Appends (id, track) when the client is Ready and holds the track of the type.
void collectReadyTracks(Stream::StreamSourceType type, ReadyTracks& list, const std::string& id,
                        const std::shared_ptr<Client>& client);

// The video packets that arrive together (a frame, or what the restreamer sent in one go) are
// collected and leave together: each viewer gets them with one Track::sendPackets, shared, not
// copied. Up to kViewersPerWorker viewers are served on the stream's own worker; beyond that the
// viewers are split into groups, the first still served there and each other one on a worker
// thread of its own ("Fanout" queues), up to kMaxWorkers groups or the cores less one. A viewer
// stays in its group while the number of groups stays, and the workers finish what they hold
// before it changes, so every viewer's packets keep their order. Two groups at most: libsrtp2's
// cipher backend takes locks of its own for every packet, and a third thread protecting at the
// same time made the fan-out slower, not faster.
class MediaFanout {
  public:
    static constexpr size_t kViewersPerWorker = 16;
    static constexpr size_t kMaxWorkers = 2;
    static constexpr size_t kMaxBatch = 64;
    // Bursts a worker may have waiting before the stream's thread waits for it.
    static constexpr unsigned kMaxQueued = 64;

    // What the fan-out needs of the rest of the streamer; processViewers() are the real ones.
    struct Viewers {
        // The (id, track) pairs of the ready viewers that hold a track of the type.
        std::function<ReadyTracks(Stream::StreamSourceType)> ready;
        // Sends packets on one track, on the thread of the viewer's group.
        std::function<void(const ClientTrackData&, Stream::StreamSourceType, const rtc::message_vector&,
                           uint64_t sampleTime)>
            send;
        // No viewer is ready: stops the stream.
        std::function<void()> noneReady;
    };
    static Viewers processViewers();

    explicit MediaFanout(Viewers viewers = processViewers(), size_t maxWorkers = defaultWorkers());
    ~MediaFanout();

    // On the stream's worker. Video: kept until flush; audio: sent at once.
    void onSample(Stream::StreamSourceType type, uint64_t sampleTime, const Sample& sample);
    // On the stream's worker, before it waits: the kept video goes to the ready viewers. With no
    // ready viewer left the stream stops (false).
    bool flush();
    // Returns when every worker thread has finished what it was given.
    void drain();

    static size_t defaultWorkers();

  private:
    // Hands the packets to the workers of the tracks; false when there is no track.
    bool fanOut(Stream::StreamSourceType type, const rtc::message_vector& packets, uint64_t sampleTime);

    const Viewers viewers_;
    const size_t maxWorkers_;
    std::vector<std::unique_ptr<DispatchQueue>> workers_;  // of the groups after the first
    size_t groups_ = 1;
    rtc::message_vector pending_;  // video packets not yet handed to the workers
    bool sampled_ = false;         // a sample came since the last flush
};

// The stream manager's sample callback, on the stream's worker: MediaFanout::onSample of the
// process's fan-out. Video packets keep their own RTP timestamp, which the sender reports then
// carry; audio timestamps follow the sample time. An empty sample (nothing received yet) is not sent.
void onStreamSample(Stream::StreamSourceType type, uint64_t sampleTime, const Sample& sample);
// The stream manager's idle callback: MediaFanout::flush of the process's fan-out.
void flushStreamSamples();
