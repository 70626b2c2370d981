// The streamer's process-wide objects. All are defined in Globals.cpp, in this order, so that
// they are built in it and destroyed in reverse (the main queue last).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <rtc/rtc.hpp>

#include "ClientsManager.h"
#include "DispatchQueue.h"
#include "MediaFanout.h"
#include "SdpSession.h"
#include "StreamManager.h"
#include "WsConnectionRegistry.h"
#include "bitrate/AdaptiveBitrateController.h"

class GpioCtl;
class RcOverrideClient;
class TelemetryProxy;

extern DispatchQueue mainQueue;
extern SdpSession sdpSession;
extern rtc::Configuration remoteConfig;  // ICE servers of the settings, for remote viewers
extern rtc::Configuration localConfig;   // no ICE servers: host candidates only
extern std::string remoteSignalingUrl;
extern std::string localSignalingUrl;
// Guards remoteConfig's ICE servers and the two signalling URLs.
extern std::mutex settingsMutex;
extern ClientsManager clientsManager;
extern WsConnectionRegistry wsConnectionRegistry;
extern MediaFanout mediaFanout;  // before the stream manager: its stream's worker uses it
extern StreamManager streamManager;
extern std::unique_ptr<RcOverrideClient> rc_override_client;
extern std::unique_ptr<TelemetryProxy> telemetryProxy;
extern AdaptiveBitrateController bitrateController;
extern std::unique_ptr<GpioCtl> statusLed;
// Flipped for every sample sent to ready viewers, 0 when none is ready; shown by the LED.
extern std::atomic<int> streamActivityLevel;
// The camera settings' adaptive-bitrate switch, written into every bitrate record.
extern uint8_t cameraAbrEnabled;
