// The two signalling clients: each hands the JSON messages it receives to the main queue, which
// answers pings, makes a peer connection for a "request" and applies an "answer".
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>
#include <rtc/rtc.hpp>

int remote_signaling_task(const rtc::WebSocketConfiguration& config);
int local_signaling_task(const rtc::WebSocketConfiguration& config);

// Opens the socket and returns (always 1) once it has closed, failed to open or the run flag cleared.
int openAndWaitWebSocket(const std::shared_ptr<rtc::WebSocket>& socket, const std::string& url);
void setupWsClientCallbacks(const std::shared_ptr<rtc::WebSocket>& socket, bool local);
// Runs on the main queue; a malformed message is logged and dropped.
void handleSignalingMessage(const nlohmann::json& message, const std::weak_ptr<rtc::WebSocket>& socket,
                            bool local);

// The text with the value of every "token=" replaced, for log lines: the token is a secret.
std::string maskToken(const std::string& text);
