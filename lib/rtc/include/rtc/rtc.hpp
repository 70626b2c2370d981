// The one include of the library.
#pragma once

#include "common.hpp"
#include "configuration.hpp"
#include "datachannel.hpp"
#include "description.hpp"
#include "global.hpp"
#include "mediahandler.hpp"
#include "peerconnection.hpp"
#include "rtcpnackresponder.hpp"
#include "rtcpsrreporter.hpp"
#include "rtp.hpp"
#include "rtppacketizationconfig.hpp"
#include "rtppacketizer.hpp"
#include "track.hpp"
#include "websocket.hpp"
#include "websocketserver.hpp"
