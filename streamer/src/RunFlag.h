// The common library's run flag, as the streamer's loops read it.
#pragma once

#include "settings/Globals.h"

inline bool streamerRunning() {
    return vornapp::Globals::m_threads_started != 0;
}
