#include "BrantelClient.h"

#include "core/Sleep.h"
#include "fclink/MavlinkParser.h"
#include "fclink/RcChannels.h"
#include "fclink/raw_channels_to_mavlink_rc_channels_override.h"
#include "modem/ModemCtlFile.h"
#include "module/ExternalModule.h"
#include "network/URLParser.h"
#include "services/SystemCtl.h"
#include "settings/Defaults.h"
#include "settings/Globals.h"
#include "vornapp/Logger.h"

using vornapp::Globals;
using vornapp::Logger;

namespace {

constexpr size_t kReceiveBuffer = 3000;
// Two 1 s receive time-outs: five misses take the link as lost after some 10 s of silence.
constexpr std::chrono::seconds kServerMissPeriod{2};

// After a failed receive an open socket has already waited its receive time-out, so the next
// datagram is taken when it comes; a missing or closed one is polled once a second until the
// thread "connect" opens it.
void pause_if_closed(const std::shared_ptr<Socket>& sock) {
    if (!sock || !sock->isOpen())
        vornapp::sleep_ms(1000);
}

}  // namespace

// Globals::m_parameters_constants is dereferenced here, so it must be set before a client is made.
BrantelClient::BrantelClient() : serverUrl(Globals::m_parameters_constants->serverUrl()) {}

BrantelClient::~BrantelClient() {
    Logger::log(1, "BRAN-TEL VORN terminated");
    // The flag must fall before the join, or the loops would keep running and the join would not
    // return. The thread bodies use this, so they have to end before the members go.
    Globals::m_threads_started = 0;
    joinThreads();
    // Members then go in reverse order of declaration, the serial links last; their
    // destructors join their threads.
}

void BrantelClient::Stop() {
    {
        // Start tests stopped and raises the flag under the same mutex. So either Start sees the
        // stop and gives up, or the flag it raised is cleared here.
        std::lock_guard<std::mutex> lock(threadsMutex);
        stopped = true;
        Globals::m_threads_started = 0;
    }
    // Called after the lock is released, because joinThreads locks the same mutex again.
    joinThreads();
}

// Must not run on one of the threads it joins, as a thread cannot join itself.
void BrantelClient::joinThreads() {
    std::unordered_map<std::string, std::thread> done;
    {
        std::lock_guard<std::mutex> lock(threadsMutex);
        // Taking the map out lets the joins run without the mutex. A thread that is just calling
        // makeThread can then get the lock, see the cleared flag and return. A second call finds
        // an empty map.
        done.swap(threads);
    }
    for (auto& [name, t] : done) {
        if (t.joinable())
            t.join();
    }
}

// Each name starts at most one thread: the entry stays in the map after the body has ended, until
// joinThreads takes it out.
void BrantelClient::makeThread(const std::string& name, std::function<void()> body) {
    std::lock_guard<std::mutex> lock(threadsMutex);
    if (!Globals::m_threads_started || threads.count(name) != 0)
        return;  // stopping already, or started before
    threads.emplace(name, std::thread([name, body = std::move(body)] {
                        // Linux allows 15 characters plus the terminator and refuses longer names,
                        // so "udp_listener_server" shows up as "udp_listener_se".
                        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
                        Logger::log(1, "thread '%s' started", name.c_str());
                        // An exception that left the thread function would end the whole process
                        // through std::terminate.
                        try {
                            body();
                        } catch (const std::exception& e) {
                            Logger::log(4, "thread '%s' exception: %s", name.c_str(), e.what());
                        }
                        Logger::log(1, "thread '%s' stopped", name.c_str());
                    }));
}

void BrantelClient::setState(uint8_t next) {
    state = next;
    Logger::log(2, "status: %s", link_state_name(state));
}

// Reads the map without a lock, which relies on Start filling it before the threads that look up
// sockets exist. find, unlike operator[], adds nothing for an unknown name.
std::shared_ptr<Socket> BrantelClient::socket(const std::string& name) {
    auto it = sockets.find(name);
    return it == sockets.end() ? nullptr : it->second;
}

// Returns a copy of the shared_ptr, so the caller's port stays alive after the lock is released,
// even if the member is replaced meanwhile. crsfPort works the same way.
std::shared_ptr<MavlinkUart> BrantelClient::mavlinkPort() {
    std::lock_guard<std::mutex> lock(linksMutex);
    return mavlinkUart;
}

std::shared_ptr<CRSFUart> BrantelClient::crsfPort() {
    std::lock_guard<std::mutex> lock(linksMutex);
    return crsfUart;
}

void BrantelClient::Start() {
    vornapp::sleep_ms(1000);
    {
        // A stop that came first (a signal during the first second) wins.
        std::lock_guard<std::mutex> lock(threadsMutex);
        if (stopped)
            return;
        Logger::log(1, "BRAN-TEL VORN started");
        // Must be set before the first makeThread, which starts nothing while the flag is 0.
        Globals::m_threads_started = 1;
    }
    // Started ahead of the wait for modem data, so that the state is already published during it.
    // This thread needs no sockets.
    makeThread("process_status", [this] { threadProcessStatus(); });

    vornapp::ModemCtlData modem;
    vornapp::ModemCtlFile::waitForRead(modem);
    imei = modem.imei;
    // One byte per part: 1 * 65536 + 9 * 256 + 0 = 67840.
    version = 67840;  // 1.9.0
    Logger::log(2, "IMEI: '%llu', FIRMWARE: '%llu'", (unsigned long long)imei, (unsigned long long)version);
    // A stop may have come during the wait; no sockets are made then.
    if (!Globals::m_threads_started)
        return;

    SystemCtl::stop(SystemCtl::Monitor);
    auto url = URLParser::parse_url(serverUrl);
    if (!url)
        Logger::log(4, "server URL '%s' does not parse; no link-server host", serverUrl.c_str());
    // A URL that does not parse leaves the host empty, and the start goes on with the local
    // sockets and serial links.
    const std::string host = url ? url->host : std::string();

    // Call this only before the threads below start, since socket() reads the map unlocked.
    auto add = [this](const char* name, std::shared_ptr<Socket> sock) {
        Logger::log(1, "socket '%s' created", name);
        sockets[name] = std::move(sock);
    };
    using vornapp::Defaults;
    add("mavlink_remote", std::make_shared<ClientUdp>(host, Defaults::mavlink_remote_port));
    // RC records come from the streamer on this host: the socket listens on loopback only.
    add("rc_override_proxy", std::make_shared<ServerUdp>(Defaults::rc_override_proxy_port, "127.0.0.1"));
    add("mavlink_proxy", std::make_shared<ClientUdp>("127.0.0.1", Defaults::mavlink_proxy_port));
    add("mavlink_local", std::make_shared<ServerUdp>(Defaults::mavlink_local_port));

    makeThread("connect", [this] { client_connect_task(); });
    makeThread("udp_listener_server", [this] { threadUDPListenerServer(); });
    makeThread("udp_listener_rc", [this] { rc_override_task(); });
    makeThread("udp_listener_proxy", [this] { threadUDPListenerProxy(); });
    makeThread("udp_listener_local", [this] { threadUDPListenerLocal(); });
    makeThread("system", [this] { client_system_task(); });

    // Runs on the caller's thread, so Start returns only after this call does.
    runSerialLinks();
}

void BrantelClient::threadProcessStatus() {
    networkCounter.setOnRx([this] { networkActivity ^= 1; });
    networkCounter.setOnTx([this] { networkActivity ^= 2; });
    fcCounter.setOnRx([this] { fcActivity ^= 1; });
    fcCounter.setOnTx([this] { fcActivity ^= 2; });
    using M = vornapp::SharedExternalModule;
    while (Globals::m_threads_started) {
        uint8_t s = state;
        M::updateStatusStr(link_state_text(s));
        M::updateState(vornapp::StateSource::LinkClient, s);
        M::updateDataFc(fcActivity);
        M::updateDataNetwork(networkActivity);
        M::updatePowerSimEnable(powerSimFlag);
        vornapp::sleep_ms(250);
    }
}

void BrantelClient::receiverLoop(const char* socketName, uint8_t channel, bool fromServer) {
    MavlinkParser parser(channel);
    parser.setOnReadyCallback([this](const mavlink_message_t& msg) { MavlinkHandler(msg); });
    // Looked up once: the loop keeps this object, so a socket has to be reopened in place, not
    // replaced in the map.
    std::shared_ptr<Socket> sock = socket(socketName);
    static TimedCounter traffic("threadUDPListenerServer",
                                1000);  // the server thread's, kept for the process
    uint8_t buffer[kReceiveBuffer];
    if (fromServer)
        serverHeard(std::chrono::steady_clock::now());  // silence counts from the start
    while (Globals::m_threads_started) {
        ssize_t n = sock ? sock->recv(buffer, sizeof buffer) : -1;
        // Covers a missing socket, an error, a time-out and an empty datagram alike.
        if (n < 1) {
            if (fromServer)
                countServerSilence(std::chrono::steady_clock::now());
            pause_if_closed(sock);
            continue;
        }
        if (fromServer) {
            networkCounter.emitRx();
            if (!traffic.emit()) {
                Logger::log(1, "Timed counter '%s': %d", traffic.id().c_str(), traffic.count());
                traffic.reset();
            }
            // Any datagram from the server ends the silence, whether or not it holds a complete
            // message.
            serverHeard(std::chrono::steady_clock::now());
        } else if (channel == 2) {
            networkCounter.emitRx();
        }
        parser.parse(buffer, size_t(n));
    }
}

void BrantelClient::serverHeard(std::chrono::steady_clock::time_point now) {
    serverMisses = 0;
    nextServerMiss = now + kServerMissPeriod;
}

// Counts at most one miss per period, however often it is called. With the last datagram at 0 s
// and a call every second, misses fall at 2, 4, 6, 8 and 10 s.
void BrantelClient::countServerSilence(std::chrono::steady_clock::time_point now) {
    if (now < nextServerMiss)
        return;
    // The next deadline counts from now, so a late call adds one miss and does not catch up on
    // skipped periods.
    nextServerMiss = now + kServerMissPeriod;
    // 2147483645 is two below the largest signed 32-bit value; past it the counter is set to
    // maxServerMisses instead of growing on.
    if (++serverMisses > 2147483645)
        serverMisses = maxServerMisses;
}

void BrantelClient::rc_override_task() {
    std::shared_ptr<Socket> sock = socket("rc_override_proxy");
    uint8_t buffer[kReceiveBuffer];
    uint8_t seq = 0;  // the RC messages count on their own
    mavlink_message_t msg{};
    while (Globals::m_threads_started) {
        ssize_t n = sock ? sock->recv(buffer, sizeof buffer) : -1;
        if (n < 1) {
            pause_if_closed(sock);
            continue;
        }
        // Counted before the size check, so a datagram that is then dropped still shows as network
        // activity.
        networkCounter.emitRx();
        // Fresh and zeroed for each datagram, so no channel value carries over from the one
        // before.
        mavlink_rc_channels_override_t rc{};
        if (!raw_channels_to_mavlink_rc_channels_override(buffer, size_t(n), 1, 1, rc)) {
            Logger::log(3, "Unexpected raw channels size %i < %i", int(n), int(kRawChannelsMinSize));
            continue;
        }
        mavlink_msg_rc_channels_override_encode(255, 190, seq++, &msg, &rc);
        // From here the RC message takes the same way as those parsed in receiverLoop.
        MavlinkHandler(msg);
    }
}

void BrantelClient::powerSimSwitch(const mavlink_rc_channels_override_t& ch) {
    // The settings are taken at the first call and kept; later changes to the parameters do not
    // reach this switch.
    std::call_once(simSettingsOnce,
                   [this] { simSettings = Globals::m_parameters->externalModuleSettings(); });
    const vornapp::RcChannelValues values = vornapp::rc_channel_values(ch);
    unsigned c = simSettings.powerSimChannel;
    // Channels count from 1, so channel 7 reads values[6]. With 0 or a number past the last
    // channel powerSimFlag keeps its value. A value equal to the threshold switches it on.
    if (c >= 1 && c <= values.size())
        powerSimFlag = values[c - 1] >= simSettings.powerSimThreshold ? 1 : 0;
}
