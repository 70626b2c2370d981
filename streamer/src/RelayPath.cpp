/*
 * Splits a request target into two names with plain string steps: a prefix check, a scan for white
 * space, then a search from the right end for the separator. A failed step leads to one log line
 * and a result with both names empty.
 */
#include "RelayPath.h"

#include "vornapp/Logger.h"

namespace {

const std::string kPrefix = "/connect?name=";
const std::string kPartner = "&partnerName=";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

RelayPath parseRelayPath(const std::optional<std::string>& path) {
    if (!path) {
        vornapp::Logger::log(4, "Socket without url path");
        return {};
    }
    const std::string& p = *path;
    bool matched = false;
    size_t split = std::string::npos;
    if (p.compare(0, kPrefix.size(), kPrefix) == 0) {
        std::string rest = p.substr(kPrefix.size());
        bool spaced = false;
        for (char c : rest)
            spaced = spaced || isSpace(c);
        // The last "&partnerName=" with at least one character before and after it.
        for (size_t at = rest.rfind(kPartner); !spaced && at != std::string::npos && at > 0;
             at = rest.rfind(kPartner, at - 1)) {
            if (at + kPartner.size() < rest.size()) {
                // Counted from the end of the prefix, so it is also the length of the first name.
                split = at;
                matched = true;
                break;
            }
        }
    }
    if (!matched) {
        vornapp::Logger::log(4, "No matches found");
        return {};
    }
    RelayPath result;
    // For "/connect?name=a&partnerName=b" the prefix has 14 characters and `split` is 1, so the
    // partner name starts at 14 + 1 + 13 = 28.
    result.name = p.substr(kPrefix.size(), split);
    result.partnerName = p.substr(kPrefix.size() + split + kPartner.size());
    vornapp::Logger::log(2, "match: %s", p.c_str());
    vornapp::Logger::log(2, "match: %s", result.name.c_str());
    vornapp::Logger::log(2, "match: %s", result.partnerName.c_str());
    return result;
}
