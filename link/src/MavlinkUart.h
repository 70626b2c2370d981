// The flight controller's MAVLink line: a reader thread that hands every chunk read to a
// callback, and SendToFC, which writes one frame.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "FcUart.h"
#include "mavlink/all.h"

class TimedCounter;

class MavlinkUart : public FcUart {
  public:
    MavlinkUart(std::string path, int baud);
    ~MavlinkUart() override;

    // Starts the reader once; it runs while the run flag is set.
    void try_start();
    // Waits for the reader to end (after the run flag was cleared).
    void join();

    std::mutex writeMutex;  // one frame at a time; guards the frame buffer and counter below
    std::unique_ptr<TimedCounter> sendCounter;
    uint8_t sendBuffer[MAVLINK_MAX_PACKET_LEN];

  private:
    void RecvFromFC();

    std::thread reader;
    std::atomic<bool> running{false};
};

// Writes msg to the flight controller as one frame, exactly as held, when the port is open.
void SendToFC(MavlinkUart& port, const mavlink_message_t& msg);
