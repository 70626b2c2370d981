// Peer connection settings and ICE servers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rtc {

struct IceServer {
    enum class Type { Stun, Turn };
    enum class RelayType { TurnUdp, TurnTcp, TurnTls };

    // Parses "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]", "turns:host[:port]";
    // "user:password@" before the host is taken as credentials. Throws std::invalid_argument.
    IceServer(const std::string& url);
    IceServer(std::string hostname, uint16_t port);
    IceServer(std::string hostname, uint16_t port, std::string username, std::string password,
              RelayType relayType = RelayType::TurnUdp);

    std::string hostname;
    uint16_t port;
    Type type;
    std::string username;
    std::string password;
    RelayType relayType;
};

enum class TransportPolicy { All = 0, Relay = 1 };

struct Configuration {
    std::vector<IceServer> iceServers;
    TransportPolicy iceTransportPolicy = TransportPolicy::All;
    bool disableAutoNegotiation = false;
    uint16_t portRangeBegin = 1024;
    uint16_t portRangeEnd = 65535;
};

}  // namespace rtc
