#include "MediaFanout.h"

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

uint32_t rtpTimestamp(const Sample& packet) {
    return static_cast<uint32_t>(packet[4]) << 24 | static_cast<uint32_t>(packet[5]) << 16 |
           static_cast<uint32_t>(packet[6]) << 8 | static_cast<uint32_t>(packet[7]);
}

}  // namespace

void onStreamSample(Stream::StreamSourceType type, uint64_t sampleTime, const Sample& sample) {
    ReadyTracks tracks;
    tracks.reserve(clientsManager.size());
    clientsManager.forEach([&](const std::string& id, const std::shared_ptr<Client>& client) {
        collectReadyTracks(type, tracks, id, client);
    });
    if (tracks.empty()) {
        streamManager.stop();
        streamActivityLevel = 0;
        return;
    }
    const bool video = type == Stream::StreamSourceType::Video;
    // Forwarded video packets are at least an RTP header long (the RTP source checks).
    if (sample.empty() || (video && sample.size() < 12))
        return;
    streamActivityLevel ^= 1;
    for (const auto& [id, data] : tracks) {
        try {
            auto config = data->sender->rtpConfig;
            config->timestamp =
                video ? rtpTimestamp(sample)
                      : config->startTimestamp +
                            config->secondsToTimestamp(static_cast<double>(sampleTime) / 1000000.0);
            if (config->timestampToSeconds(config->timestamp - data->sender->lastReportedTimestamp()) > 1.0)
                data->sender->setNeedsToReport();
            data->track->send(sample.data(), sample.size());
        } catch (const std::exception& e) {
            vornapp::Logger::log(4, "Failed to send %s sample to client %s: %s", video ? "video" : "audio",
                                 id.c_str(), e.what());
        }
    }
}
