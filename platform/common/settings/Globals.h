// Process-wide objects of the common library.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/Lazy.h"
#include "settings/BoardConfig.h"
#include "settings/Parameters.h"
#include "settings/ParametersConstants.h"

namespace vornapp {

struct Globals {
    // The run flag: set when a program starts its work, cleared to stop the loops that watch it.
    static std::atomic<uint8_t> m_threads_started;
    static Lazy<Parameters> m_parameters;
    static Lazy<ParametersConstants> m_parameters_constants;
    static Lazy<BoardConfig> m_board_config;
};

}  // namespace vornapp
