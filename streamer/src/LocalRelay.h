// The local relay: WebSocket connections paired by the names in their paths; every message of a
// connection goes unchanged to the connection registered under its partner's name.
#pragma once

#include <memory>

#include <rtc/rtc.hpp>

#include "RelayPath.h"

int local_relay_server_task(const rtc::WebSocketServerConfiguration& config);
void setupWsServerCallbacks(const std::shared_ptr<rtc::WebSocketServer>& server);
void onLocalRelayClient(const std::shared_ptr<rtc::WebSocket>& connection);
RelayPath parseRelayPath(const std::shared_ptr<rtc::WebSocket>& connection);
