/*
 * Collects the stream's video packets and sends them to the ready viewers in bursts, while audio
 * leaves at once. onSample keeps video in pending_; flush, called on a full batch, ahead of audio
 * or from the idle callback, hands it to fanOut, which fetches the ready tracks and splits them
 * into groups. The calling thread serves the first group and worker queues serve the rest.
 * pending_, groups_ and workers_ have no lock, so onSample and flush must stay on the stream's one
 * thread.
 */
#include "MediaFanout.h"

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include "Globals.h"
#include "vornapp/Logger.h"

void collectReadyTracks(Stream::StreamSourceType type, ReadyTracks& list, const std::string& id,
                        const std::shared_ptr<Client>& client) {
    if (client->getState() != Client::State::Ready)
        return;
    const auto& track = type == Stream::StreamSourceType::Video ? client->video : client->audio;
    if (track)
        list.emplace_back(id, *track);
}

namespace {

// Reads bytes 4 to 7 of the RTP header, high byte first: 00 01 5F 90 gives 90000. The length is
// not checked here; onSample drops packets under 12 bytes.
uint32_t rtpTimestamp(const rtc::binary& packet) {
    return static_cast<uint32_t>(packet[4]) << 24 | static_cast<uint32_t>(packet[5]) << 16 |
           static_cast<uint32_t>(packet[6]) << 8 | static_cast<uint32_t>(packet[7]);
}

// Sends packets [from, to). The full range passes the vector itself, a part copies only its
// message pointers, and from equal to to after a split sends nothing.
void sendRange(const ClientTrackData& data, const rtc::message_vector& packets, size_t from, size_t to) {
    if (from == 0 && to == packets.size()) {
        data.track->sendPackets(packets);
    } else if (from < to) {
        data.track->sendPackets(
            rtc::message_vector(packets.begin() + long(from), packets.begin() + long(to)));
    }
}

// Each packet keeps its own timestamp. A sender report is due after the first packet more than a
// second past the last report, so the packets are sent in two groups around that one.
void sendVideo(const ClientTrackData& data, const rtc::message_vector& packets) {
    auto& sender = *data.sender;
    auto& config = *sender.rtpConfig;
    size_t from = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        config.timestamp = rtpTimestamp(*packets[i]);
        // The unsigned difference stays right when the 32-bit timestamp wraps. At a 90000 Hz
        // clock, 90001 ticks since the last report is just over a second. The group must leave
        // before the loop moves on, while config.timestamp still holds this packet's time for the
        // report.
        if (config.timestampToSeconds(config.timestamp - sender.lastReportedTimestamp()) > 1.0) {
            sender.setNeedsToReport();
            sendRange(data, packets, from, i + 1);
            from = i + 1;
        }
    }
    sendRange(data, packets, from, packets.size());
}

void sendAudio(const ClientTrackData& data, const rtc::message_vector& samples, uint64_t sampleTime) {
    auto& config = *data.sender->rtpConfig;
    // sampleTime is in microseconds: 2000000 becomes 2.0 s, so 96000 ticks at 48 kHz are added to
    // the start timestamp.
    config.timestamp =
        config.startTimestamp + config.secondsToTimestamp(static_cast<double>(sampleTime) / 1000000.0);
    if (config.timestampToSeconds(config.timestamp - data.sender->lastReportedTimestamp()) > 1.0)
        data.sender->setNeedsToReport();
    data.track->sendPackets(samples);
}

}  // namespace

MediaFanout::Viewers MediaFanout::processViewers() {
    Viewers v;
    v.ready = [](Stream::StreamSourceType type) {
        ReadyTracks tracks;
        tracks.reserve(clientsManager.size());
        clientsManager.forEach([&](const std::string& id, const std::shared_ptr<Client>& client) {
            collectReadyTracks(type, tracks, id, client);
        });
        return tracks;
    };
    // Runs on the stream's thread or on a worker, depending on the viewer's group. The video path
    // ignores sampleTime.
    v.send = [](const ClientTrackData& data, Stream::StreamSourceType type,
                const rtc::message_vector& packets, uint64_t sampleTime) {
        if (type == Stream::StreamSourceType::Video)
            sendVideo(data, packets);
        else
            sendAudio(data, packets, sampleTime);
    };
    v.noneReady = [] {
        streamManager.stop();
        streamActivityLevel = 0;
    };
    return v;
}

// At least one group is needed: with 0, fanOut would take the id's hash modulo zero.
MediaFanout::MediaFanout(Viewers viewers, size_t maxWorkers)
    : viewers_(std::move(viewers)), maxWorkers_(std::max<size_t>(1, maxWorkers)) {}

MediaFanout::~MediaFanout() = default;

size_t MediaFanout::defaultWorkers() {
    size_t cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when unknown, which counts as one worker. Two cores also
    // give 1, and four give min(2, 3) = 2.
    return std::min(kMaxWorkers, cores > 1 ? cores - 1 : 1);
}

void MediaFanout::onSample(Stream::StreamSourceType type, uint64_t sampleTime, const Sample& sample) {
    // Set even for a sample that is then dropped as too short, so the next flush still checks
    // whether a viewer is ready.
    sampled_ = true;
    if (type == Stream::StreamSourceType::Video) {
        // Forwarded video packets are at least an RTP header long (the RTP source checks).
        if (sample.size() >= 12) {
            pending_.push_back(rtc::make_message(sample));
            streamActivityLevel ^= 1;
        }
        if (pending_.size() >= kMaxBatch)
            flush();
        return;
    }
    // Video that came earlier leaves before this audio. As sampled_ was just set, flush does look
    // for viewers here; on false it has already called noneReady, so the audio is dropped.
    if (!flush())
        return;
    rtc::message_vector audio;
    if (!sample.empty())
        audio.push_back(rtc::make_message(sample));
    if (!fanOut(type, audio, sampleTime))
        viewers_.noneReady();
    else if (!audio.empty())
        streamActivityLevel ^= 1;
}

bool MediaFanout::flush() {
    if (!sampled_)
        return true;
    // Cleared so that repeated idle calls return true at once instead of asking for the viewers
    // again.
    sampled_ = false;
    bool anyone = fanOut(Stream::StreamSourceType::Video, pending_, 0);
    pending_.clear();
    if (!anyone)
        viewers_.noneReady();
    return anyone;
}

bool MediaFanout::fanOut(Stream::StreamSourceType type, const rtc::message_vector& packets,
                         uint64_t sampleTime) {
    ReadyTracks tracks = viewers_.ready(type);
    if (tracks.empty() || packets.empty())
        return !tracks.empty();
    // Rounds up: 16 viewers give one group, 17 give two, and 40 would give three but are capped at
    // maxWorkers_.
    size_t wanted = std::min(maxWorkers_, (tracks.size() + kViewersPerWorker - 1) / kViewersPerWorker);
    if (wanted != groups_) {
        drain();  // viewers move between groups: no worker may still hold their earlier packets
        groups_ = wanted;
    }
    // Workers are added when first needed and are not removed when groups_ falls; the spare ones
    // just get no tasks.
    while (workers_.size() + 1 < groups_)
        workers_.push_back(std::make_unique<DispatchQueue>("Fanout", 1));

    // The id's hash picks the group, so a viewer lands in the same one for each burst while
    // groups_ is unchanged.
    std::vector<ReadyTracks> groups(groups_);
    for (auto& track : tracks)
        groups[std::hash<std::string>()(track.first) % groups_].push_back(std::move(track));
    // One copy of the pointer list serves all groups and lives until the last task drops it, so
    // flush can clear pending_ while workers are still sending.
    auto shared = std::make_shared<const rtc::message_vector>(packets);
    auto serve = [this, shared, type, sampleTime](const ReadyTracks& group) {
        for (const auto& [id, data] : group) {
            try {
                viewers_.send(*data, type, *shared, sampleTime);
            } catch (const std::exception& e) {
                // Caught per viewer, so one failing track does not cost the rest of the group
                // their packets.
                vornapp::Logger::log(4, "Failed to send %s sample to client %s: %s",
                                     type == Stream::StreamSourceType::Video ? "video" : "audio", id.c_str(),
                                     e.what());
            }
        }
    };
    for (size_t g = 1; g < groups_; ++g) {
        if (groups[g].empty())
            continue;
        DispatchQueue& worker = *workers_[g - 1];
        worker.dispatch([serve, group = std::move(groups[g])] { serve(group); });
        if (worker.size() > kMaxQueued) {
            // The worker falls behind: wait for it rather than keep packets without bound.
            std::promise<void> done;
            // The worker has a single thread, so this marker runs after the bursts queued before
            // it. Capturing done by reference works because this thread blocks until it is set.
            worker.dispatch([&done] { done.set_value(); });
            done.get_future().wait();
        }
    }
    serve(groups[0]);
    return true;
}

void MediaFanout::drain() {
    for (auto& worker : workers_) {
        std::promise<void> done;
        worker->dispatch([&done] { done.set_value(); });
        done.get_future().wait();
    }
}

void onStreamSample(Stream::StreamSourceType type, uint64_t sampleTime, const Sample& sample) {
    mediaFanout.onSample(type, sampleTime, sample);
}

void flushStreamSamples() {
    mediaFanout.flush();
}
