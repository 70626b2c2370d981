// The one include of the library.
#pragma once

#include "common.hpp"
#include "global.hpp"
#include "websocket.hpp"
#include "websocketserver.hpp"
