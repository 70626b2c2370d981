// The restreamer's SDP file, read and parsed: the session in sdptransform's JSON layout and its
// first video entry. Every getter takes the session's mutex and returns a copy.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

class SdpSession {
  public:
    explicit SdpSession(std::string path);

    // Reads and parses the file again; false when it cannot be read, keeping the previous values.
    bool reload();
    bool hasVideo();
    std::optional<nlohmann::json> getVideo();
    std::optional<nlohmann::json> getSdp();
    std::string sdpText();

  private:
    bool load();
    void findVideo();

    const std::string path_;
    std::mutex mutex_;
    std::optional<nlohmann::json> sdp_;
    std::optional<nlohmann::json> video_;
    std::string text_;
};
