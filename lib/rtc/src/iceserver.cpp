/*
 * Turns an ICE server URL, or separate values, into the fields of an IceServer. The URL
 * constructor peels the text from the outside in: scheme, query, credentials, then host and port.
 * Malformed URLs throw std::invalid_argument.
 */
#include <stdexcept>

#include "rtc/configuration.hpp"

namespace rtc {

// For "turn:user:pw@host:3479?transport=tcp" the scheme leaves a TURN server over UDP on port
// 3478. The query changes it to TCP, the credentials are cut off, and the explicit 3479 replaces
// the default port.
IceServer::IceServer(const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos)
        throw std::invalid_argument("Invalid ICE server URL: " + url);
    std::string scheme = url.substr(0, colon), rest = url.substr(colon + 1);
    if (rest.rfind("//", 0) == 0)
        rest.erase(0, 2);
    if (scheme == "stun" || scheme == "stuns") {
        type = Type::Stun;
        relayType = RelayType::TurnUdp;
        port = 3478;
    } else if (scheme == "turn") {
        type = Type::Turn;
        relayType = RelayType::TurnUdp;
        port = 3478;
    } else if (scheme == "turns") {
        type = Type::Turn;
        relayType = RelayType::TurnTls;
        port = 5349;
    } else {
        throw std::invalid_argument("Unknown ICE server scheme: " + url);
    }
    if (auto q = rest.find('?'); q != std::string::npos) {
        std::string query = rest.substr(q + 1);
        rest.erase(q);
        // Only plain TURN changes its transport. With "turns" the option is accepted, but the
        // relay stays on TLS.
        if (query == "transport=tcp" && type == Type::Turn && relayType == RelayType::TurnUdp) {
            relayType = RelayType::TurnTcp;
        } else if (query != "transport=udp" && query != "transport=tcp") {
            throw std::invalid_argument("Unknown ICE server option: " + url);
        }
    }
    // The last '@' ends the credentials, so a user name may contain one: "a@b:pw@host" gives user
    // "a@b". The first ':' splits them, so a password may contain colons.
    if (auto at = rest.rfind('@'); at != std::string::npos) {
        std::string credentials = rest.substr(0, at);
        rest.erase(0, at + 1);
        auto sep = credentials.find(':');
        username = credentials.substr(0, sep);
        if (sep != std::string::npos)
            password = credentials.substr(sep + 1);
    }
    std::string portText;
    // An IPv6 address needs brackets, since its own colons would look like the port separator.
    // "[::1]:3478" gives host "::1" and port text "3478".
    if (!rest.empty() && rest[0] == '[') {
        auto close = rest.find(']');
        if (close == std::string::npos)
            throw std::invalid_argument("Invalid ICE server host: " + url);
        hostname = rest.substr(1, close - 1);
        if (close + 1 < rest.size()) {
            if (rest[close + 1] != ':')
                throw std::invalid_argument("Invalid ICE server host: " + url);
            portText = rest.substr(close + 2);
        }
    } else {
        auto sep = rest.find(':');
        hostname = rest.substr(0, sep);
        if (sep != std::string::npos)
            portText = rest.substr(sep + 1);
    }
    if (hostname.empty())
        throw std::invalid_argument("ICE server URL without host: " + url);
    // Without port text the default of the scheme stays.
    if (!portText.empty()) {
        // At most five digits reach std::stoi, so it can neither overflow nor meet a sign or a
        // space.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
            throw std::invalid_argument("Invalid ICE server port: " + url);
        }
        int value = std::stoi(portText);
        if (value < 1 || value > 65535)
            throw std::invalid_argument("Invalid ICE server port: " + url);
        port = uint16_t(value);
    }
}

IceServer::IceServer(std::string host, uint16_t port)
    : hostname(std::move(host)), port(port), type(Type::Stun), relayType(RelayType::TurnUdp) {}

IceServer::IceServer(std::string host, uint16_t port, std::string user, std::string pass, RelayType relay)
    : hostname(std::move(host)),
      port(port),
      type(Type::Turn),
      username(std::move(user)),
      password(std::move(pass)),
      relayType(relay) {}

}  // namespace rtc
