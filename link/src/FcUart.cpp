#include "FcUart.h"

#include "core/Sleep.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

void FcUart::readWhileRunning(uint8_t* buffer, size_t size, const char* errorLine) {
    while (vornapp::Globals::m_threads_started) {
        int n = read(buffer, size);
        if (n > 0) {
            if (onRead)
                onRead(buffer, n);
        } else if (n < 0) {
            vornapp::Logger::log(4, "%s", errorLine);
            pauseAfterError();
        }
    }
}

void FcUart::pauseAfterError() {
    vornapp::sleep_ms(1000);
}
