// Creates the one stream from the SDP session when the first viewer is ready, passes its samples
// to the registered callbacks, and moves each client's state as its media tracks open.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Client.h"
#include "SdpSession.h"
#include "Stream.h"

class StreamManager {
  public:
    using SampleCallback = Stream::SampleHandler;

    explicit StreamManager(SdpSession& session);

    // A stream on the session's video entry and the Opus sample files; empty when that fails.
    std::shared_ptr<Stream> createStream();
    void start();
    void stop();
    void addSampleCallback(SampleCallback callback);
    void clearSampleCallbacks();
    // Called when the stream has handed over all it has for now (Stream::onIdle).
    void addIdleCallback(std::function<void()> callback);
    // A media track of the client opened: Waiting -> WaitingForAudio/WaitingForVideo -> Ready.
    // Starts the stream once the client is Ready. Runs on the main queue.
    void addClient(const std::shared_ptr<Client>& client, bool isVideo);
    void dispatchSample(Stream::StreamSourceType type, uint64_t sampleTime, const Sample& sample);
    bool isRunning();
    // The stream, once created; kept for the life of the manager.
    std::shared_ptr<Stream> stream();

  private:
    SdpSession* session_;
    std::mutex streamMutex_;  // the stream is made on the main queue and read on other threads
    std::optional<std::shared_ptr<Stream>> stream_;
    std::vector<SampleCallback> sampleCallbacks_;       // registered at start-up, before any stream
    std::vector<std::function<void()>> idleCallbacks_;  // likewise
};
