// The link client: the unit's MAVLink hub between the flight controller's serial lines, the
// link server, the streamer's telemetry proxy, local ground-control peers and the streamer's
// RC records, with the link state machine that logs the unit in to the link server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "CRSFUart.h"
#include "ClientLinkState.h"
#include "MavlinkUart.h"
#include "core/Counters.h"
#include "mavlink/all.h"
#include "network/Socket.h"
#include "settings/Settings.h"

class BrantelClient {
  public:
    BrantelClient();
    ~BrantelClient();
    BrantelClient(const BrantelClient&) = delete;
    BrantelClient& operator=(const BrantelClient&) = delete;

    // Runs until the run flag is cleared; exceptions leave it.
    void Start();
    // Clears the run flag and joins the named threads.
    void Stop();

    uint8_t getState() const { return state; }
    void setState(uint8_t next);

    // Link-server senders (MavlinkSenders.cpp): the socket's send result, -1 without a socket.
    int SendToServer(mavlink_message_t& msg, uint8_t* frame);
    int SendAuth();
    int SendBrantelHeartbeat();
    int SendBindRequest();
    int SendHeartbeat();
    int SendParamValue(uint16_t index);
    int SendStatusText(const std::string& text);
    int SendStatusTexts();

    // The dispatcher of MAVLink messages from UDP peers and the RC listener (MavlinkHandler.cpp).
    void MavlinkHandler(const mavlink_message_t& msg);
    void powerSimSwitch(const mavlink_rc_channels_override_t& channels);

    // The serial links as they are now (empty before Start made them).
    std::shared_ptr<MavlinkUart> mavlinkPort();
    std::shared_ptr<CRSFUart> crsfPort();

    // The client's state. The parts of the client and the unit tests reach it directly; members
    // that its threads share are atomics, or guarded by a mutex as noted below.
    std::shared_ptr<MavlinkUart> mavlinkUart;
    std::shared_ptr<CRSFUart> crsfUart;
    RxTxCounter networkCounter{2};
    RxTxCounter fcCounter{2};
    std::atomic<uint8_t> powerSimFlag{0};
    std::atomic<uint8_t> state{INIT};
    std::string serverUrl;
    std::unordered_map<std::string, std::shared_ptr<Socket>> sockets;
    std::mutex handlerMutex;
    uint8_t lastServerHeartbeat[9] = {};
    uint8_t systemId = 1;
    uint8_t componentId = 191;
    std::atomic<int32_t> serverMisses{0};
    int32_t maxServerMisses = 5;
    uint64_t imei = 356938035643809ULL;
    uint64_t version = 1;
    std::atomic<uint8_t> networkActivity{0};
    std::atomic<uint8_t> fcActivity{0};

  private:
    friend class BrantelClientTest;

    void makeThread(const std::string& name, std::function<void()> body);
    void joinThreads();
    std::shared_ptr<Socket> socket(const std::string& name);

    void threadProcessStatus();
    void receiverLoop(const char* socketName, uint8_t channel, bool fromServer);
    void threadUDPListenerServer() { receiverLoop("mavlink_remote", 0, true); }
    void threadUDPListenerProxy() { receiverLoop("mavlink_proxy", 1, false); }
    void threadUDPListenerLocal() { receiverLoop("mavlink_local", 2, false); }
    void rc_override_task();
    // The link server's silence, seen by its receiver: one miss per 2 s without a datagram,
    // however often the receives fail.
    void countServerSilence(std::chrono::steady_clock::time_point now);
    void serverHeard(std::chrono::steady_clock::time_point now);
    void client_connect_task();
    void client_system_task();
    void openSockets();
    void runSerialLinks();

    std::mutex threadsMutex;  // guards threads and stopped: Start and Stop may run at once
    std::unordered_map<std::string, std::thread> threads;
    bool stopped = false;   // Stop was called: Start no longer sets the run flag
    std::mutex linksMutex;  // guards the two serial-link owners

    // Senders' storage: one message and frame buffer, one sequence counter, under sendMutex.
    std::mutex sendMutex;
    mavlink_message_t sendMsg{};
    uint8_t sendFrame[MAVLINK_MAX_PACKET_LEN] = {};
    uint8_t sendSeq = 0;

    std::chrono::steady_clock::time_point nextServerMiss{};  // the server receiver's only

    // MavlinkHandler's state, under handlerMutex.
    bool handlerReady = false;
    uint8_t crsfAddress = 0;
    std::unique_ptr<TimedCounter> handlerCounter;
    std::unique_ptr<TimedCounter> rcCounter;
    crsf_channels_t_frame_s crsfChannels{};

    // powerSimSwitch's settings, read at its first call.
    std::once_flag simSettingsOnce;
    ExternalModuleSettings simSettings;
};
