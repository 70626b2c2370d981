/*
 * Builds a client's send-only video and audio tracks and stores each with its sender reporter in
 * the client, where the fan-out finds them. addVideo takes its codec data from the session's JSON
 * and checks it first; addAudio is fixed to Opus. Both then describe the media, add the track,
 * attach the handler chain and the open callback, and fill the client's field last.
 */
#include "MediaTracks.h"

#include <cctype>
#include <stdexcept>

#include "StreamerConstants.h"

namespace {

using nlohmann::json;

// The first element of an array, the first member of an object, a scalar itself, or null.
json firstOf(const json& value) {
    // An empty container becomes null, since its begin() is the end and must not be dereferenced.
    if (value.is_array() || value.is_object())
        return value.empty() ? json() : *value.begin();
    return value;
}

// Finds the six hex digits after the key: "packetization-mode=1; profile-level-id=42e01f" gives
// "42e01f". Without a usable value the default is returned.
std::string profileLevelId(const std::string& config) {
    const std::string key = "profile-level-id=";
    for (size_t at = config.find(key); at != std::string::npos; at = config.find(key, at + 1)) {
        // A match must start the text or follow ';' or a space; otherwise it is the tail of a
        // longer key and the search goes on.
        if (at > 0 && config[at - 1] != ';' && config[at - 1] != ' ')
            continue;
        std::string id = config.substr(at + key.size(), 6);
        // substr returns fewer than six characters near the end of the text, so the length is
        // tested as well as the digits.
        bool hex = id.size() == 6;
        for (char c : id)
            hex = hex && std::isxdigit(static_cast<unsigned char>(c));
        if (hex)
            return id;
    }
    return kDefaultH264ProfileLevelId;
}

void chainSenderAndNack(const std::shared_ptr<rtc::MediaHandler>& root,
                        const std::shared_ptr<rtc::RtcpSrReporter>& sender) {
    root->addToChain(sender);
    // Keeps up to 512 sent packets, so that those a viewer reports missing can be sent again.
    root->addToChain(std::make_shared<rtc::RtcpNackResponder>(512));
}

}  // namespace

std::string videoFormatParameters(const json& video, int payloadType, const std::string& codec) {
    // The codec name is compared without regard to case, so "h264" matches too.
    std::string upper;
    for (char c : codec)
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper != "H264")
        return "";
    std::string config;
    if (video.is_object() && video.contains("fmtp") && video["fmtp"].is_array())
        for (const auto& entry : video["fmtp"])
            if (entry.is_object() && entry.value("payload", json()) == payloadType &&
                entry.contains("config") && entry["config"].is_string()) {
                // The first entry for this payload type wins. If none matches, config stays empty
                // and profileLevelId falls back to the default.
                config = entry["config"].get<std::string>();
                break;
            }
    return "profile-level-id=" + profileLevelId(config) + ";packetization-mode=1;level-asymmetry-allowed=1";
}

void addVideo(const std::shared_ptr<Client>& client, const json& video, uint32_t ssrc,
              const std::string& cname, const std::string& msid, std::function<void()> onOpen) {
    if (!video.is_object() || !video.contains("rtp") || !video.contains("fmtp"))
        throw std::invalid_argument("video entry without 'rtp' or 'fmtp'");
    json rtp = firstOf(video["rtp"]);
    if (!rtp.is_object())
        throw std::invalid_argument("video entry's 'rtp' holds no rtpmap");
    // A missing key reads as null and fails the type test of get<>().
    int payloadType = rtp["payload"].get<int>();
    std::string codec = rtp["codec"].get<std::string>();
    unsigned clockRate = rtp["rate"].get<unsigned>();
    // An RTP payload type has 7 bits, and the clock rate later divides timestamps into seconds, so
    // zero cannot be allowed.
    if (payloadType < 0 || payloadType > 127 || clockRate == 0)
        throw std::invalid_argument("video entry's payload type or clock rate is out of range");

    rtc::Description::Video media(cname, rtc::Description::Direction::SendOnly);
    std::string fmtp = videoFormatParameters(video, payloadType, codec);
    if (fmtp.empty())
        media.addVideoCodec(payloadType, codec);
    else
        media.addVideoCodec(payloadType, codec, fmtp);
    media.addSSRC(ssrc, cname, msid, cname);
    auto track = client->peerConnection->addTrack(media);

    auto config = std::make_shared<rtc::RtpPacketizationConfig>(
        ssrc, cname, static_cast<uint8_t>(payloadType), clockRate, 0);
    // A plain handler serves only as the head of the chain, because the packets already carry
    // their RTP headers.
    auto root = std::make_shared<rtc::MediaHandler>();
    auto sender = std::make_shared<rtc::RtcpSrReporter>(config);
    chainSenderAndNack(root, sender);
    track->setMediaHandler(root);
    track->onOpen(std::move(onOpen));
    client->video = std::make_shared<ClientTrackData>(track, sender);
}

void addAudio(const std::shared_ptr<Client>& client, int payloadType, uint32_t ssrc, const std::string& cname,
              const std::string& msid, std::function<void()> onOpen) {
    rtc::Description::Audio media(cname, rtc::Description::Direction::SendOnly);
    media.addOpusCodec(payloadType, std::string(kOpusFormatParameters));
    media.addSSRC(ssrc, cname, msid, cname);
    auto track = client->peerConnection->addTrack(media);

    auto config = std::make_shared<rtc::RtpPacketizationConfig>(ssrc, cname,
                                                                static_cast<uint8_t>(payloadType), 48000, 0);
    // This head writes the RTP headers itself, using the config whose timestamp the fan-out sets
    // before each send; the reporter shares that config.
    auto root = std::make_shared<rtc::AudioRtpPacketizer<48000>>(config);
    auto sender = std::make_shared<rtc::RtcpSrReporter>(config);
    chainSenderAndNack(root, sender);
    track->setMediaHandler(root);
    track->onOpen(std::move(onOpen));
    client->audio = std::make_shared<ClientTrackData>(track, sender);
}
