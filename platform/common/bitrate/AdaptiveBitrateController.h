// Turns the viewers' bitrate reports into one result per window for the camera's encoder: the
// lowest available bandwidth reported in the window, smoothed so that a drop is followed at once
// and a rise only step by step. Thread-safe; its reporting thread starts with the first report.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bitrate/BitrateInfo.h"

class AdaptiveBitrateController {
  public:
    using BitrateInfoData = ::BitrateInfoData;

    // Begins with the 9-byte record.
    struct BitrateInfo {
        BitrateInfoData data{};
        BitrateInfo() = default;
        explicit BitrateInfo(BitrateInfoData value) : data(value) {}
    };
    using Callback = std::function<void(const BitrateInfo&)>;

    // Rises move this share of the way to the window's value.
    static constexpr double kRiseFactor = 0.25;

    explicit AdaptiveBitrateController(std::chrono::milliseconds window = std::chrono::milliseconds(1000));
    ~AdaptiveBitrateController();

    AdaptiveBitrateController(const AdaptiveBitrateController&) = delete;
    AdaptiveBitrateController& operator=(const AdaptiveBitrateController&) = delete;

    // Reports with valid 0 are ignored.
    void addBitrate(const BitrateInfo& info);
    // Installs the result callback (replacing the previous one); it runs on the reporting thread.
    void onCalculated(Callback callback);
    // Reports a result from the reports gathered since the last result; false when there were none.
    // The reporting thread calls it once per window.
    bool calculate();

  private:
    void reportLoop();

    const std::chrono::milliseconds window_;
    std::mutex mutex_;  // guards everything below but the callback
    std::condition_variable wake_;
    std::vector<BitrateInfoData> reports_;
    std::optional<BitrateInfoData> smoothed_;
    std::thread thread_;
    bool quit_ = false;

    std::mutex callbackMutex_;
    Callback callback_;
};
