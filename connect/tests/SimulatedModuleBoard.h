// A base for fixtures on the simulated external module: the board's module backend is the
// simulated one before any member opens the bus.
#pragma once

#include "settings/Globals.h"

struct SimulatedModuleBoard {
    SimulatedModuleBoard() { vornapp::Globals::m_board_config->externalModuleBackend = "file"; }
};
