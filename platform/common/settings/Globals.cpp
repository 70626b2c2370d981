/*
 * Defines the process-wide objects; the run flag starts at 0, meaning stopped.
 */
#include "settings/Globals.h"

namespace vornapp {

std::atomic<uint8_t> Globals::m_threads_started{0};
Lazy<Parameters> Globals::m_parameters;
Lazy<ParametersConstants> Globals::m_parameters_constants;
Lazy<BoardConfig> Globals::m_board_config;

}  // namespace vornapp
