// The builders of a client's two send-only media tracks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Client.h"

// The video track forwards the restreamer's RTP packets as they are: no packetizer, only sender
// reports and answers to NACKs. `video` is the SDP session's video entry; its first "rtp" entry
// gives payload type, codec and clock rate. Throws (before touching the peer connection) when the
// entry is not an object with "rtp" and "fmtp", or a member has the wrong type.
void addVideo(const std::shared_ptr<Client>& client, const nlohmann::json& video, uint32_t ssrc,
              const std::string& cname, const std::string& msid, std::function<void()> onOpen);

// The Opus audio track at 48 kHz, packetized from whole Opus packets.
void addAudio(const std::shared_ptr<Client>& client, int payloadType, uint32_t ssrc, const std::string& cname,
              const std::string& msid, std::function<void()> onOpen);

// The video codec's format parameters offered for the stream: for H.264, packetization mode 1 and
// the profile-level-id of the stream's own "fmtp" entry for `payloadType`; none for other codecs.
std::string videoFormatParameters(const nlohmann::json& video, int payloadType, const std::string& codec);
