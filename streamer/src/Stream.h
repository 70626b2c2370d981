// Pairs a video and an audio source and releases their samples, earliest first, at the stream's
// start time plus each sample's time, on a one-worker queue of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include <rtc/rtc.hpp>

#include "DispatchQueue.h"
#include "StreamSource.h"

class Stream : public std::enable_shared_from_this<Stream> {
  public:
    enum class StreamSourceType { Audio = 0, Video = 1 };
    using SampleHandler =
        std::function<void(StreamSourceType type, uint64_t sampleTime, const Sample& sample)>;

    Stream(std::shared_ptr<StreamSource> video, std::shared_ptr<StreamSource> audio);
    // Stops the stream and waits for a sample task that is running.
    virtual ~Stream();

    void start();
    // May be called from the sample handler, on the stream's own worker.
    void stop();
    void sendSample();
    void onSample(SampleHandler handler);
    // Called on the stream's worker before it waits (for a sample to arrive or to become due):
    // what the sample handler was given so far is all there is for now.
    void onIdle(std::function<void()> handler);
    bool isRunning() const { return running_; }

    uint64_t startTime = 0;  // wall-clock µs, set by start()

  private:
    // The source due first (video on ties); waits, without the lock, until it is due. Null when
    // the stream stopped meanwhile.
    std::pair<std::shared_ptr<StreamSource>, StreamSourceType> nextSampleSource(
        std::unique_lock<std::recursive_mutex>& lock);

    // Recursive: stop() takes it too, also when the sample handler calls it inside sendSample().
    std::recursive_mutex mutex_;
    std::unique_ptr<DispatchQueue> dispatchQueue_;
    std::atomic<bool> running_{false};
    std::shared_ptr<StreamSource> audio_;
    std::shared_ptr<StreamSource> video_;
    rtc::synchronized_callback<StreamSourceType, uint64_t, const Sample&> sampleHandler_;
    rtc::synchronized_callback<> idleHandler_;
};
