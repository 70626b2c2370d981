// The flight controller's CRSF line: a reader thread, and a sender thread that writes the
// newest queued RC-channels frame every sendPeriodMs while frames keep coming, and CRSF
// heartbeats once none has come for staleAfterMs.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "FcUart.h"
#include "fclink/CrsfFrames.h"

class CRSFUart : public FcUart {
  public:
    CRSFUart(std::string path, int baud, uint8_t heartbeatOrigin);
    ~CRSFUart() override;

    // Starts the reader, then the sender, once; both run while the run flag is set.
    void try_start();
    void join();
    void push(const crsf_channels_t_frame_s& frame,
              std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    int writeIfOpen(const uint8_t* data, size_t size);

    // One pass of the sender at the given time (the sender thread calls it every 2 ms).
    void sendPass(std::chrono::steady_clock::time_point now);

    float sendPeriodMs = 10.0f;
    float staleAfterMs = 500.0f;
    size_t maxQueued = 1;

  private:
    void readLoop();
    void sendLoop();

    std::mutex mutex;  // the queue, lastPush, sendTime, afterGap and the sender's writes
    std::thread reader, sender;
    std::atomic<bool> started{false};
    uint8_t origin;
    std::chrono::steady_clock::time_point lastPush{};
    std::chrono::steady_clock::time_point sendTime{};
    bool afterGap = true;  // no channels frame written since the last stale pass
    std::deque<crsf_channels_t_frame_s> frames;
};
