// A flight-controller serial line whose reader hands every chunk it reads to a callback; the
// MAVLink line and the CRSF line are both one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "serial/UART.h"

class FcUart : public UART {
  public:
    using OnRead = std::function<void(const uint8_t*, int)>;
    using UART::UART;

    // Set before the reader starts.
    void setOnRead(OnRead callback) { onRead = std::move(callback); }

  protected:
    // The reader's loop: reads into the buffer while the run flag is set. A read that times out
    // on a quiet line was the wait itself: the next one follows at once, so bytes are handled as
    // they come. A failed read (the port gone or unusable) logs errorLine at level 4 and pauses
    // before the port is tried again.
    void readWhileRunning(uint8_t* buffer, size_t size, const char* errorLine);
    // The pause after a failed read: one second.
    virtual void pauseAfterError();

  private:
    OnRead onRead;
};
