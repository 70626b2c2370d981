#include "CRSFUart.h"

#include <cmath>

#include "core/Sleep.h"
#include "fclink/make_crsf_heartbeat.h"
#include "settings/Globals.h"

using std::chrono::steady_clock;

CRSFUart::CRSFUart(std::string path, int baud, uint8_t heartbeatOrigin)
    : FcUart(std::move(path), baud), origin(heartbeatOrigin) {}

CRSFUart::~CRSFUart() {
    join();
}

void CRSFUart::try_start() {
    // The flag is not reset, so a later call does nothing, even after join().
    if (started.exchange(true))
        return;
    reader = std::thread([this] { readLoop(); });
    sender = std::thread([this] { sendLoop(); });
}

void CRSFUart::join() {
    if (reader.joinable())
        reader.join();
    if (sender.joinable())
        sender.join();
}

void CRSFUart::push(const crsf_channels_t_frame_s& frame, steady_clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex);
    frames.push_back(frame);
    lastPush = now;
}

int CRSFUart::writeIfOpen(const uint8_t* data, size_t size) {
    return isOpen() ? write(data, size) : 0;
}

void CRSFUart::readLoop() {
    uint8_t buffer[64];
    readWhileRunning(buffer, sizeof buffer, "CRSFUart Read error");
}

void CRSFUart::sendPass(steady_clock::time_point now) {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    std::lock_guard<std::mutex> lock(mutex);
    auto sincePush = duration_cast<milliseconds>(now - lastPush).count();
    bool stale = float(sincePush) >= staleAfterMs;
    if (!frames.empty() && !stale &&
        float(duration_cast<milliseconds>(now - sendTime).count()) >= sendPeriodMs) {
        // A send writes the frame the previous pass left; after a stale period that one is from
        // before the gap, so the newest goes instead.
        const auto& frame = afterGap ? frames.back() : frames.front();
        writeIfOpen(reinterpret_cast<const uint8_t*>(&frame), sizeof frame);
        sendTime = now;
        afterGap = false;
    }
    if (stale) {
        afterGap = true;
        crsf_heartbeat_t_frame_s hb{};
        make_crsf_heartbeat(hb, origin);
        writeIfOpen(reinterpret_cast<const uint8_t*>(&hb), sizeof hb);
    }
    // With maxQueued at 1 the newest frame stays and is repeated until another comes. After pushes
    // A and B the queue keeps B, and the next due pass writes B even if C has arrived since.
    while (frames.size() > maxQueued)
        frames.pop_front();
}

void CRSFUart::sendLoop() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        sendTime = steady_clock::now();
    }
    long period = lroundf(sendPeriodMs);
    // A period of 10 ms gives a pause of 2 ms, so a due frame is noticed soon after its time.
    long pause = period / 4;
    while (vornapp::Globals::m_threads_started) {
        sendPass(steady_clock::now());
        if (period >= 4)
            vornapp::sleep_ms(pause);
    }
}
