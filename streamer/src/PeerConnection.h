// One peer connection per viewer, the streamer always offering: tracks and data channels first,
// then the offer, sent with all its candidates once ICE gathering is complete.
#pragma once

#include <memory>
#include <string>

#include <rtc/rtc.hpp>

#include "Client.h"

// On the main queue. Uses localConfig for the local signalling channel, remoteConfig otherwise.
std::shared_ptr<Client> createPeerConnection(const std::weak_ptr<rtc::WebSocket>& socket,
                                             const std::string& id, bool local);
void setupPeerConnectionCallbacks(const std::shared_ptr<rtc::PeerConnection>& pc,
                                  const std::weak_ptr<rtc::WebSocket>& socket, const std::string& id);
void setupClientCallbacks(const std::shared_ptr<Client>& client, const std::string& id);
