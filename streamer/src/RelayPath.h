// The names in a relay connection's request target "/connect?name=<name>&partnerName=<partner>".
#pragma once

#include <optional>
#include <string>

struct RelayPath {
    std::string name;
    std::string partnerName;
};

// The whole path must match "^/connect\?name=(\S+)&partnerName=(\S+)$" (ECMAScript): the name is
// greedy, so the path splits at its last "&partnerName=" that leaves a partner name. Both names
// are empty when there is no path or it does not match. Matched by hand: the path comes from
// outside, and a backtracking regex would recurse on its length.
RelayPath parseRelayPath(const std::optional<std::string>& path);
