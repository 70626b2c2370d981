#include "bitrate/AdaptiveBitrateController.h"

#include <algorithm>

AdaptiveBitrateController::AdaptiveBitrateController(std::chrono::milliseconds window) : window_(window) {}

AdaptiveBitrateController::~AdaptiveBitrateController() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void AdaptiveBitrateController::addBitrate(const BitrateInfo& info) {
    if (info.data.valid == 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.push_back(info.data);
    // Started here rather than in the constructor: the controller may be a static object.
    if (!thread_.joinable() && !quit_)
        thread_ = std::thread(&AdaptiveBitrateController::reportLoop, this);
}

void AdaptiveBitrateController::onCalculated(Callback callback) {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    callback_ = std::move(callback);
}

bool AdaptiveBitrateController::calculate() {
    BitrateInfo result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (reports_.empty())
            return false;
        BitrateInfoData lowest = *std::min_element(
            reports_.begin(), reports_.end(),
            [](const BitrateInfoData& a, const BitrateInfoData& b) { return a.available < b.available; });
        reports_.clear();
        if (smoothed_ && lowest.available > smoothed_->available) {
            double step = kRiseFactor * (static_cast<double>(lowest.available) - smoothed_->available);
            lowest.available = smoothed_->available + static_cast<int32_t>(step);
        }
        lowest.valid = 1;
        smoothed_ = lowest;
        result = BitrateInfo(lowest);
    }
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (callback_)
        callback_(result);
    return true;
}

void AdaptiveBitrateController::reportLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (wake_.wait_for(lock, window_, [this] { return quit_; }))
            return;
        lock.unlock();
        calculate();
        lock.lock();
    }
}
