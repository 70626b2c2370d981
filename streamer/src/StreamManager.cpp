/*
 * Owns the one Stream and connects it to clients and callbacks. addClient() follows each client's
 * tracks and calls start(), which builds the stream on first use and reuses it afterwards, also
 * after stop(). Samples then travel from the stream's worker through dispatchSample() to the
 * registered callbacks. The callback lists have no lock, so they must not change while the stream
 * runs.
 */
#include "StreamManager.h"

#include "FileParser.h"
#include "RtpStreamSource.h"
#include "core/Root.h"
#include "vornapp/Logger.h"

// Only the address is kept, so the session must outlive the manager.
StreamManager::StreamManager(SdpSession& session) : session_(&session) {}

std::shared_ptr<Stream> StreamManager::createStream() {
    if (!session_->hasVideo()) {
        vornapp::Logger::log(3, "No video in SDP, cannot create stream");
        return nullptr;
    }
    try {
        // Each getter locks for itself, so a reload may come between these calls; value() on an
        // entry that has vanished throws into the handler below.
        nlohmann::json sdp = session_->getSdp().value();
        nlohmann::json video = session_->getVideo().value();
        // A missing key reads as null in these copies, and get() on null throws, so a session
        // without address or port gives no stream.
        std::string address = sdp["connection"]["ip"].get<std::string>();
        auto port = static_cast<uint16_t>(video["port"].get<unsigned>());
        // Stays in force unless the first "rtp" entry holds an unsigned "rate"; later entries are
        // not looked at.
        uint32_t clockRate = 90000;
        if (video["rtp"].is_array() && !video["rtp"].empty() && video["rtp"][0].is_object() &&
            video["rtp"][0].contains("rate") && video["rtp"][0]["rate"].is_number_unsigned())
            clockRate = video["rtp"][0]["rate"].get<uint32_t>();

        auto videoSource = std::make_shared<RtpStreamSource>(address, port, clockRate);
        // The Opus samples lie at the root of the file system.
        auto audioSource = std::make_shared<OPUSFileParser>(vornapp::root_dir(), true, 50);
        auto stream = std::make_shared<Stream>(videoSource, audioSource);
        // Both handlers capture a plain this, so the stream must not run on after the manager is
        // gone.
        stream->onSample([this](Stream::StreamSourceType type, uint64_t time, const Sample& sample) {
            dispatchSample(type, time, sample);
        });
        stream->onIdle([this] {
            for (const auto& callback : idleCallbacks_)
                callback();
        });
        return stream;
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "Failed to create stream: %s", e.what());
        return nullptr;
    }
}

std::shared_ptr<Stream> StreamManager::stream() {
    std::lock_guard<std::mutex> lock(streamMutex_);
    return stream_ ? *stream_ : nullptr;
}

// Creation happens outside streamMutex_, so stream() is not blocked meanwhile. Two threads calling
// this at once could each build a stream, so calls belong on one thread.
void StreamManager::start() {
    std::shared_ptr<Stream> current = stream();
    if (!current) {
        current = createStream();
        if (!current) {
            vornapp::Logger::log(4, "Failed to create stream");
            return;
        }
        std::lock_guard<std::mutex> lock(streamMutex_);
        stream_ = current;
    }
    if (current->isRunning())
        return;
    current->start();
    vornapp::Logger::log(2, "Stream started");
}

// The stream object stays, and with it the address and port from its creation: an SDP reloaded
// since then does not alter them.
void StreamManager::stop() {
    std::shared_ptr<Stream> current = stream();
    if (current && current->isRunning()) {
        current->stop();
        vornapp::Logger::log(2, "Stream stopped");
    }
}

void StreamManager::addSampleCallback(SampleCallback callback) {
    sampleCallbacks_.push_back(std::move(callback));
}

void StreamManager::clearSampleCallbacks() {
    sampleCallbacks_.clear();
}

void StreamManager::addIdleCallback(std::function<void()> callback) {
    idleCallbacks_.push_back(std::move(callback));
}

// With video opening first, Waiting becomes WaitingForAudio, and the audio track then makes it
// Ready. The same track reported twice changes nothing.
void StreamManager::addClient(const std::shared_ptr<Client>& client, bool isVideo) {
    Client::State state = client->getState();
    if (state == Client::State::Waiting) {
        client->setState(isVideo ? Client::State::WaitingForAudio : Client::State::WaitingForVideo);
    } else if ((state == Client::State::WaitingForAudio && !isVideo) ||
               (state == Client::State::WaitingForVideo && isVideo)) {
        // Throws when the track is missing, before the client can become Ready.
        client->video.value();  // a ready client always has its video track
        client->setState(Client::State::Ready);
    }
    // Asks the client again, since the local state still holds the value from before the change.
    if (client->getState() == Client::State::Ready)
        start();
}

// Called with the stream's mutex held, so a slow callback delays later samples and any other
// thread's stop().
void StreamManager::dispatchSample(Stream::StreamSourceType type, uint64_t sampleTime, const Sample& sample) {
    for (const auto& callback : sampleCallbacks_)
        callback(type, sampleTime, sample);
}

bool StreamManager::isRunning() {
    std::shared_ptr<Stream> current = stream();
    return current && current->isRunning();
}
