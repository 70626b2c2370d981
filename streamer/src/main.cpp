// vornapp-streamer: WebRTC viewers of the camera's video, with joystick, telemetry and bitrate
// data channels, found through a remote and a local signalling channel.
#include <CLI/CLI.hpp>

#include <chrono>
#include <exception>
#include <thread>

#include "DataChannelHandlers.h"
#include "Globals.h"
#include "LocalRelay.h"
#include "LogBridge.h"
#include "MediaFanout.h"
#include "RunFlag.h"
#include "SettingsRefresher.h"
#include "Signaling.h"
#include "StreamerConstants.h"
#include "UdpProxies.h"
#include "core/Sleep.h"
#include "gpio/GpioCtl.h"
#include "settings/Defaults.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

namespace {

// Copies the current stream activity level to the LED about once a millisecond, on its own thread.
// A board without an LED ends the task at once, and main can still join it.
int led_blink_task() {
    while (streamerRunning()) {
        if (!statusLed) {
            vornapp::Logger::log(4, "GPIO LED not initialized");
            return 0;
        }
        statusLed->write(streamActivityLevel.load());
        vornapp::sleep_ms(1);
    }
    return 0;
}

// Keeps main's thread busy until shutdown: each round logs the clients, queue and stream, and
// queues the sweep of viewers that did not connect in time.
int loop() {
    while (streamerRunning()) {
        if (!clientsManager.empty()) {
            vornapp::Logger::log(1, "Clients: %u", clientsManager.size());
            clientsManager.forEach([](const std::string& id, const std::shared_ptr<Client>& client) {
                vornapp::Logger::log(1, "\t %s: '%s'", id.c_str(), stateText(client->getState()));
            });
        }
        vornapp::Logger::log(1, "Queue size: %u", mainQueue.size());
        // Viewers that never connect go on the main queue, like every removal.
        mainQueue.dispatch([] { clientsManager.removeUnconnected(std::chrono::steady_clock::now()); });
        if (auto stream = streamManager.stream())
            vornapp::Logger::log(1, "Stream is %s", stream->isRunning() ? "Running" : "Stopped");
        // Twenty waits of 100 ms put about 2 s between rounds, while the check before each wait
        // lets a shutdown end the loop within about 100 ms.
        for (int i = 0; i < 20 && streamerRunning(); ++i)
            vornapp::sleep_ms(100);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Allowed options");
    bool insecure = false;
    bool verbose = false;
    app.add_flag("-k,--insecure", insecure, "Disable TLS verification");
    app.add_flag("-v,--verbose", verbose, "Enable debug logs");
    // On a parsing error or --help this macro returns from main, before settings are read or
    // sockets opened.
    CLI11_PARSE(app, argc, argv);

    try {
        auto& parameters = *vornapp::Globals::m_parameters;
        parameters.init();
        LoggerSettings logger = parameters.loggerSettings();
        vornapp::Globals::m_threads_started = 1;
        vornapp::Logger::init_cleanup("vornapp-streamer", "", 1, verbose ? 0 : logger.level, logger.maxSize,
                                      logger.maxFiles);
        // The WebRTC library's own debug output is bridged into the log only at level 0, which -v
        // forces whatever the settings say.
        if (logger.level == 0 || verbose)
            rtc::InitLogger(rtc::LogLevel::Debug, rtcLogBridge);

        CameraSettings camera = parameters.cameraSettings();
        cameraAbrEnabled = camera.abr ? 1 : 0;
        const BoardConfig& board = *vornapp::Globals::m_board_config;
        // Any camera type but 0 uses the first video LED, and type 0 the second. If the board has
        // no such LED, statusLed is not set here and led_blink_task checks for that.
        const auto& led = camera.cameraType != 0 ? board.videoLed1 : board.videoLed2;
        if (led) {
            statusLed = std::make_unique<GpioCtl>(*led);
            statusLed->init();
        }

        for (rtc::Configuration* config : {&remoteConfig, &localConfig}) {
            // With automatic negotiation off, the library makes no description by itself; one is
            // made when setLocalDescription is called, so tracks and channels can all be added
            // first.
            config->disableAutoNegotiation = true;
            config->iceTransportPolicy = rtc::TransportPolicy::All;
        }

        rc_override_client = createRcOverrideClient("127.0.0.1", vornapp::Defaults::rc_override_proxy_port);
        telemetryProxy = std::make_unique<TelemetryProxy>(vornapp::Defaults::mavlink_proxy_port);
        // Set before start(), because the receive loop drops datagrams that arrive while there is
        // no callback.
        telemetryProxy->setOnReceive(telemetryOnRecvCallback);
        telemetryProxy->start();

        rtc::WebSocketConfiguration wsConfig;
        wsConfig.disableTlsVerification = insecure;
        wsConfig.maxMessageSize = kSignalingMessageMax;
        rtc::WebSocketServerConfiguration wsServerConfig;
        wsServerConfig.port = vornapp::Defaults::ws_local_port;
        // The one flag acts on both sides: -k stops the clients checking certificates and makes
        // the local relay serve without TLS.
        wsServerConfig.enableTls = !insecure;
        wsServerConfig.bindAddress = "0.0.0.0";
        wsServerConfig.maxMessageSize = kSignalingMessageMax;

        // The sample and idle callbacks are registered before the signalling threads start, since
        // the manager expects its lists to be filled before any stream exists.
        streamManager.addSampleCallback([](Stream::StreamSourceType type, uint64_t time,
                                           const Sample& sample) { onStreamSample(type, time, sample); });
        streamManager.addIdleCallback(flushStreamSamples);
        bitrateController.onCalculated(abr_result_writer);

        std::thread refresher(settings_refresher_task);
        // std::thread copies its arguments unless they are wrapped in cref. The tasks refer to
        // configurations local to this block, which must therefore outlive them; the joins below
        // see to that.
        std::thread relay(local_relay_server_task, std::cref(wsServerConfig));
        std::thread remote(remote_signaling_task, std::cref(wsConfig));
        std::thread local(local_signaling_task, std::cref(wsConfig));
        std::thread ledTask(led_blink_task);

        loop();

        vornapp::Logger::log(1, "Cleaning up...");
        // loop() returned because the run flag was cleared. Every task has to be joined here:
        // destroying a thread that is still joinable ends the process.
        for (std::thread* task : {&ledTask, &local, &remote, &relay, &refresher})
            task->join();
        telemetryProxy->stop();
        return 0;
    } catch (const std::exception& e) {
        vornapp::Logger::log(4, "Error: %s", e.what());
        return -1;
    }
}
