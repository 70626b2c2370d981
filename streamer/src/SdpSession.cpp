/*
 * Reads an SDP file and caches its text, its parsed JSON and its video entry for getters that may
 * run on other threads. reload() holds the one mutex across reading, parsing and the video search,
 * so a getter waits until all of it is done. Two getter calls in a row can still see different
 * reloads.
 */
#include "SdpSession.h"

#include <fstream>
#include <sstream>

#include "JsonText.h"
#include "sdptransform.hpp"
#include "vornapp/Logger.h"

SdpSession::SdpSession(std::string path) : path_(std::move(path)) {}

bool SdpSession::reload() {
    // load() and findVideo() rely on this lock and take none themselves; std::mutex is not
    // recursive, so locking again there would hang.
    std::lock_guard<std::mutex> lock(mutex_);
    bool ok = load();
    if (ok) {
        findVideo();
        vornapp::Logger::log(1, "SdpSession created: %s", jsonText(*sdp_, 4).c_str());
    }
    return ok;
}

// Its log lines carry the name of createPeerConnection, which reloads the session for every viewer.
bool SdpSession::load() {
    std::ifstream file(path_);
    if (!file) {
        vornapp::Logger::log(4, "createPeerConnection: Cannot open file '%s'", path_.c_str());
        return false;
    }
    std::stringstream content;
    content << file.rdbuf();
    text_ = content.str();
    try {
        sdp_ = sdptransform::parse(text_);
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "Failed to parse SDP file '%s': %s", path_.c_str(), e.what());
        return false;
    }
    vornapp::Logger::log(1, "createPeerConnection: %s", jsonText(*sdp_, 4).c_str());
    return true;
}

void SdpSession::findVideo() {
    if (!sdp_ || !sdp_->is_object() || !sdp_->contains("media") || !(*sdp_)["media"].is_array())
        return;
    for (const auto& media : (*sdp_)["media"]) {
        // On a const json, operator[] requires the key to exist, so contains() has to come first.
        if (media.is_object() && media.contains("type") && media["type"] == "video") {
            video_ = media;
            return;
        }
    }
}

bool SdpSession::hasVideo() {
    std::lock_guard<std::mutex> lock(mutex_);
    return video_.has_value();
}

std::optional<nlohmann::json> SdpSession::getVideo() {
    std::lock_guard<std::mutex> lock(mutex_);
    return video_;
}

std::optional<nlohmann::json> SdpSession::getSdp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sdp_;
}

std::string SdpSession::sdpText() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}
