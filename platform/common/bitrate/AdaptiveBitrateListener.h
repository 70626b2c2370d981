// Calls back, on a thread of its own, whenever the bitrate record file changes (and once at start
// when it exists), so that the camera program can read the record and follow it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "bitrate/AdaptiveBitrateController.h"

class AdaptiveBitrateListener {
  public:
    // The callback fills the record that the info it is given begins with; the listener keeps
    // the last one.
    using Callback = std::function<void(AdaptiveBitrateController::BitrateInfo&)>;

    // Watches vornapp::Defaults::abr_file_lock, or another path.
    AdaptiveBitrateListener();
    explicit AdaptiveBitrateListener(std::string path);
    ~AdaptiveBitrateListener();
    AdaptiveBitrateListener(const AdaptiveBitrateListener&) = delete;
    AdaptiveBitrateListener& operator=(const AdaptiveBitrateListener&) = delete;

    void onCalculated(Callback callback);
    // Starts the thread; false (and logged) when the file's folder cannot be watched.
    bool startListen();
    // Stops and joins the thread; a callback under way finishes first.
    void stopListen();

    BitrateInfoData last() const;

  private:
    void run(int inotifyFd, int stopFd);
    void notify();

    std::string path_;
    mutable std::mutex mutex_;  // callback_ and last_
    Callback callback_;
    AdaptiveBitrateController::BitrateInfo last_{};
    std::thread thread_;
    int stopFd_ = -1;
};
