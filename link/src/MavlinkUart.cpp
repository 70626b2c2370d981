#include "MavlinkUart.h"

#include "core/Counters.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

MavlinkUart::MavlinkUart(std::string path, int baud) : FcUart(std::move(path), baud) {}

MavlinkUart::~MavlinkUart() {
    join();
}

void MavlinkUart::try_start() {
    if (running.exchange(true))
        return;
    // Assigning to a std::thread that is still joinable would terminate the process.
    join();  // a reader that ended earlier
    reader = std::thread([this] { RecvFromFC(); });
}

void MavlinkUart::join() {
    // A thread cannot join itself, so a call from the reader's own callback returns without
    // waiting.
    if (reader.joinable() && reader.get_id() != std::this_thread::get_id())
        reader.join();
}

void MavlinkUart::RecvFromFC() {
    vornapp::Logger::log(1, "RecvFromFC started");
    try {
        uint8_t buffer[560];
        readWhileRunning(buffer, sizeof buffer, "MavlinkUart Read error");
        running = false;
        if (!isOpen())
            vornapp::Logger::log(4, "Closed UART");
    } catch (const std::exception& e) {
        // Caught here because an exception leaving a thread function ends the process.
        running = false;
        vornapp::Logger::log(4, "FC connection error: %s", e.what());
    }
    vornapp::Logger::log(1, "RecvFromFC stopped");
}

void SendToFC(MavlinkUart& port, const mavlink_message_t& msg) {
    std::lock_guard<std::mutex> lock(port.writeMutex);
    // With the port closed the message is dropped and the caller is not told.
    if (!port.isOpen())
        return;
    if (!port.sendCounter)
        port.sendCounter = std::make_unique<TimedCounter>("SendToFC", 1000);
    if (!port.sendCounter->emit()) {
        vornapp::Logger::log(1, "Timed counter '%s': %d", port.sendCounter->id().c_str(),
                             port.sendCounter->count());
        port.sendCounter->reset();
    }
    uint16_t n = mavlink_msg_to_send_buffer(port.sendBuffer, &msg);
    port.write(port.sendBuffer, n);
}
