// Every 5 s: the ICE servers of remote viewers and the two signalling URLs from the settings
// store, and the unit's id on the external module.
#pragma once

#include <string>
#include <vector>

#include <rtc/rtc.hpp>

#include "network/URLParser.h"
#include "settings/Settings.h"

int settings_refresher_task();
// One pass of the refresher.
void refreshSettings();

std::vector<rtc::IceServer> buildIceServers(const ServerSettings& server);
// scheme://host:port/connect?name=<id>&partnerName=GS<id>
std::string buildLocalSignalingUrl(const URL& url, const std::string& id);
// scheme://host:port/connect?token=<token>
std::string buildRemoteSignalingUrl(const URL& url, const std::string& token);
