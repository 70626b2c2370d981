// Sends each sample of the stream to the matching track of every ready viewer.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client.h"
#include "Stream.h"

using ReadyTracks = std::vector<std::pair<std::string, std::shared_ptr<ClientTrackData>>>;

// Appends (id, track) when the client is Ready and holds the track of the type.
void collectReadyTracks(Stream::StreamSourceType type, ReadyTracks& list, const std::string& id,
                        const std::shared_ptr<Client>& client);

// The stream manager's sample callback, on the stream's worker. With no ready viewer it stops the
// stream. Video packets keep their own RTP timestamp, which the sender reports then carry; audio
// timestamps follow the sample time. An empty sample (nothing received yet) is not sent.
void onStreamSample(Stream::StreamSourceType type, uint64_t sampleTime, const Sample& sample);
