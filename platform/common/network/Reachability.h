// Reachability probes: a TCP connection opened within a bounded time. Every target of a call is
// tried at once, and names are resolved under the same deadline as the connections, so a call
// lasts at most its time-out, also when the name server never answers.
#pragma once

#include <chrono>
#include <string>
#include <vector>

constexpr std::chrono::milliseconds kReachabilityTimeout{3000};

// True when a connection to one of the targets opens through the named interface only (the socket
// is bound to it). Targets are numeric, "a.b.c.d:port" or "[v6]:port"; others are skipped.
bool is_tcp_connected_iface(const std::vector<std::string>& targets, const std::string& interface,
                            std::chrono::milliseconds timeout = kReachabilityTimeout);

// True when one of the hosts ("name" or "name:port", port 443 when none is given) is resolved and
// accepts a connection, on whichever route the system picks. A name not resolved in time counts
// as unreachable; its lookup goes on in the background and the next probe of it waits on that one.
bool is_connected(const std::vector<std::string>& hosts,
                  std::chrono::milliseconds timeout = kReachabilityTimeout);
