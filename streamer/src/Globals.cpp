#include "Globals.h"

#include "UdpProxies.h"
#include "gpio/GpioCtl.h"
#include "settings/Defaults.h"

// In this order: built first, the main queue is destroyed last, after the objects its tasks use.
DispatchQueue mainQueue("Main", 1);
SdpSession sdpSession(vornapp::Defaults::rtsp_sdp_file);
rtc::Configuration remoteConfig;
rtc::Configuration localConfig;
std::string remoteSignalingUrl;
std::string localSignalingUrl;
std::mutex settingsMutex;
ClientsManager clientsManager;
WsConnectionRegistry wsConnectionRegistry;
MediaFanout mediaFanout;
StreamManager streamManager(sdpSession);
std::unique_ptr<RcOverrideClient> rc_override_client;
std::unique_ptr<TelemetryProxy> telemetryProxy;
AdaptiveBitrateController bitrateController;
std::unique_ptr<GpioCtl> statusLed;
std::atomic<int> streamActivityLevel{0};
uint8_t cameraAbrEnabled = 0;
