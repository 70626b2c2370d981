#include "Stream.h"

#include <unistd.h>

#include <algorithm>

namespace {

// Longest single pause, so that a stop is seen soon.
constexpr uint64_t kMaxPauseUs = 50000;

}  // namespace

Stream::Stream(std::shared_ptr<StreamSource> video, std::shared_ptr<StreamSource> audio)
    : dispatchQueue_(std::make_unique<DispatchQueue>("StreamQueue", 1)),
      audio_(std::move(audio)),
      video_(std::move(video)) {}

Stream::~Stream() {
    stop();
    dispatchQueue_.reset();  // joins the worker before the sources and the handler go
}

void Stream::start() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (running_)
        return;
    running_ = true;
    startTime = nowMicroseconds();
    audio_->start();
    video_->start();
    dispatchQueue_->dispatch([this] { sendSample(); });
}

void Stream::stop() {
    // The sources are stopped under the lock: the sample task may be reading from them.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!running_)
        return;
    running_ = false;
    dispatchQueue_->removePending();
    audio_->stop();
    video_->stop();
}

void Stream::onSample(SampleHandler handler) {
    sampleHandler_ = std::move(handler);
}

void Stream::onIdle(std::function<void()> handler) {
    idleHandler_ = std::move(handler);
}

void Stream::sendSample() {
    std::unique_lock<std::recursive_mutex> lock(mutex_);
    if (!running_)
        return;
    auto [source, type] = nextSampleSource(lock);
    if (!source)
        return;
    sampleHandler_(type, source->sampleTime(), source->sampleData());
    if (!source->nextSampleBuffered())
        idleHandler_();  // the read below may wait
    if (!running_)       // a handler stopped the stream
        return;
    source->readNextSample();
    dispatchQueue_->dispatch([this] { sendSample(); });
}

std::pair<std::shared_ptr<StreamSource>, Stream::StreamSourceType> Stream::nextSampleSource(
    std::unique_lock<std::recursive_mutex>& lock) {
    std::pair<std::shared_ptr<StreamSource>, StreamSourceType> next =
        audio_->sampleTime() < video_->sampleTime() ? std::make_pair(audio_, StreamSourceType::Audio)
                                                    : std::make_pair(video_, StreamSourceType::Video);
    const uint64_t due = next.first->sampleTime();
    bool idle = false;
    while (running_) {
        const uint64_t elapsed = nowMicroseconds() - startTime;
        if (due <= elapsed)
            return next;
        if (!idle) {
            idle = true;
            idleHandler_();
            continue;  // it may have stopped the stream
        }
        lock.unlock();
        usleep(static_cast<useconds_t>(std::min(due - elapsed, kMaxPauseUs)));
        lock.lock();
    }
    return {nullptr, next.second};
}
