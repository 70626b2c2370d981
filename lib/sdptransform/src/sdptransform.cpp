// SDP text to JSON. A hand-written reader of each line kind (no regular expressions, so that
// long or hostile lines cost linear time and no stack).
#include "sdptransform.hpp"

#include <cstdlib>
#include <vector>

namespace sdptransform {

using json = nlohmann::json;

namespace {

// Empty text counts as no number, so a missing field stays "" instead of turning into 0.
bool all_digits(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// An unsigned number when the text is one that fits in 63 bits, the text itself otherwise.
json number_or_text(const std::string& s) {
    // 18 digits give at most 999999999999999999, well below 2^63, so strtoull cannot overflow.
    // Text of 19 digits or more stays text even where it would still fit.
    if (!all_digits(s) || s.size() > 18)
        return s;
    return std::strtoull(s.c_str(), nullptr, 10);
}

// A decimal fraction such as "29.97" as a number, the text otherwise.
json real_or_text(const std::string& s) {
    if (all_digits(s))
        return number_or_text(s);
    size_t dot = s.find('.');
    // The test for npos comes first because dot + 1 would otherwise wrap to 0. Both sides need
    // digits, so "29.", ".5" and "1.2.3" stay text.
    if (dot == std::string::npos || !all_digits(s.substr(0, dot)) || !all_digits(s.substr(dot + 1)) ||
        s.size() > 30)
        return s;
    return std::strtod(s.c_str(), nullptr);
}

// Keeps empty fields: "a  b" split at the blank gives "a", "" and "b". The result has at least one
// element, even for empty text, so callers may read element 0 unchecked.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t end = s.find(sep, start);
        // When s ends in sep, start equals s.size() here. substr allows that and gives a last
        // empty field.
        out.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

// "IP4" -> 4; anything else leaves the field unset.
bool ip_version(const std::string& s, json& out) {
    // At least one digit must follow "IP", so "IP" and "IPX" are refused and out is left
    // untouched.
    if (s.size() < 3 || s.compare(0, 2, "IP") != 0 || !all_digits(s.substr(2)))
        return false;
    out = number_or_text(s.substr(2));
    return true;
}

void push(json& location, const char* key, json value) {
    // operator[] adds a missing key as null, which the test below turns into a list. The first
    // push for a key thus needs no preparation.
    json& list = location[key];
    if (!list.is_array())
        list = json::array();
    list.push_back(std::move(value));
}

// Keeps the text after "x=" but not the type letter: "t=0" is stored as {"value": "0"}.
void invalid(json& location, const std::string& content) {
    push(location, "invalid", json{{"value", content}});
}

bool parse_origin(json& location, const std::string& content) {
    auto w = split(content, ' ');
    json ipVer;
    // The field count is exact, so a doubled blank, which makes an extra empty field, also refuses
    // the line. Nothing is written to location before the checks pass.
    if (w.size() != 6 || !ip_version(w[4], ipVer))
        return false;
    location["origin"] = {{"username", w[0]},
                          {"sessionId", number_or_text(w[1])},
                          {"sessionVersion", number_or_text(w[2])},
                          {"netType", w[3]},
                          {"ipVer", ipVer},
                          {"address", w[5]}};
    return true;
}

bool parse_connection(json& location, const std::string& content) {
    auto w = split(content, ' ');
    json version;
    // A refused line leaves an earlier "connection" in place, while a second good one replaces it.
    if (w.size() != 3 || w[0] != "IN" || !ip_version(w[1], version) || w[2].empty())
        return false;
    location["connection"] = {{"version", version}, {"ip", w[2]}};
    return true;
}

bool parse_bandwidth(json& location, const std::string& content) {
    size_t colon = content.find(':');
    if (colon == std::string::npos || colon == 0)
        return false;
    // Bandwidth lines add up in a list, so "AS:4000" followed by another line gives two entries.
    // The limit stays text if it is no number.
    push(location, "bandwidth",
         json{{"type", content.substr(0, colon)}, {"limit", number_or_text(content.substr(colon + 1))}});
    return true;
}

bool parse_timing(json& location, const std::string& content) {
    auto w = split(content, ' ');
    if (w.size() != 2)
        return false;
    location["timing"] = {{"start", number_or_text(w[0])}, {"stop", number_or_text(w[1])}};
    return true;
}

// "video 5004 RTP/AVP 96" or "audio 5006/2 RTP/AVP 97 98".
bool parse_media(json& media, const std::string& content) {
    auto w = split(content, ' ');
    // The port is not checked here: "abc" passes and is stored as text. A refusal comes before any
    // write, so the entry then has no "type", "port" or "protocol".
    if (w.size() < 3 || w[0].empty() || w[2].empty())
        return false;
    std::string port = w[1];
    size_t slash = port.find('/');
    // "5006/2" gives numPorts 2 and leaves "5006" in port. Without a slash numPorts is not set at
    // all.
    if (slash != std::string::npos) {
        media["numPorts"] = number_or_text(port.substr(slash + 1));
        port.resize(slash);
    }
    media["type"] = w[0];
    media["port"] = number_or_text(port);
    media["protocol"] = w[2];
    // The formats from the fourth field on are joined again with blanks, "111 0" for example. With
    // none the string is empty but still present.
    std::string payloads;
    for (size_t i = 3; i < w.size(); ++i)
        payloads += (i > 3 ? " " : "") + w[i];
    media["payloads"] = payloads;
    return true;
}

// "96 H264/90000" or "111 opus/48000/2".
bool parse_rtpmap(json& location, const std::string& value) {
    size_t space = value.find(' ');
    if (space == std::string::npos || space == 0)
        return false;
    auto parts = split(value.substr(space + 1), '/');
    // split gives at least one part, so parts[0] exists. "opus/48000/2" has the allowed maximum of
    // three: codec, rate and encoding. The last two keys are left out when their part is missing.
    if (parts[0].empty() || parts.size() > 3)
        return false;
    json entry = {{"payload", number_or_text(value.substr(0, space))}, {"codec", parts[0]}};
    if (parts.size() > 1)
        entry["rate"] = number_or_text(parts[1]);
    if (parts.size() > 2)
        entry["encoding"] = number_or_text(parts[2]);
    push(location, "rtp", std::move(entry));
    return true;
}

// "96 packetization-mode=1; profile-level-id=42C01E": the configuration is kept as written.
bool parse_fmtp(json& location, const std::string& value) {
    // Only the first blank separates, so blanks inside the configuration survive.
    size_t space = value.find(' ');
    if (space == std::string::npos || space == 0)
        return false;
    push(location, "fmtp",
         json{{"payload", number_or_text(value.substr(0, space))}, {"config", value.substr(space + 1)}});
    return true;
}

// "5005" or "5005 IN IP4 127.0.0.1".
bool parse_rtcp(json& location, const std::string& value) {
    auto w = split(value, ' ');
    json rtcp = {{"port", number_or_text(w[0])}};
    // One field or four are accepted. The object is built in a local variable, so a refusal
    // halfway leaves no partial "rtcp" in location.
    if (w.size() == 4) {
        json ipVer;
        if (!ip_version(w[2], ipVer))
            return false;
        rtcp["netType"] = w[1];
        rtcp["ipVer"] = ipVer;
        rtcp["address"] = w[3];
    } else if (w.size() != 1) {
        return false;
    }
    location["rtcp"] = rtcp;
    return true;
}

bool parse_attribute(json& location, const std::string& content) {
    size_t colon = content.find(':');
    // Without a colon, colon is npos and substr takes the whole content as the name.
    std::string name = content.substr(0, colon);
    bool hasValue = colon != std::string::npos;
    std::string value = hasValue ? content.substr(colon + 1) : std::string();

    // Flags and valued attributes are matched apart: "sendrecv:x" and a bare "mid" both fall
    // through to false and end up under "invalid".
    if (!hasValue) {
        if (name == "sendrecv" || name == "recvonly" || name == "sendonly" || name == "inactive") {
            location["direction"] = name;
            return true;
        }
        if (name == "rtcp-mux") {
            location["rtcpMux"] = name;
            return true;
        }
        return false;
    }
    if (name == "rtpmap")
        return parse_rtpmap(location, value);
    if (name == "fmtp")
        return parse_fmtp(location, value);
    if (name == "rtcp")
        return parse_rtcp(location, value);
    if (name == "control" || name == "mid" || name == "tool" || name == "range") {
        location[name] = value;
        return true;
    }
    // These may carry fractions: "29.97" becomes a double, "20" an integer.
    if (name == "framerate" || name == "ptime" || name == "maxptime") {
        location[name] = real_or_text(value);
        return true;
    }
    return false;
}

}  // namespace

// Goes through the text once, line by line. Lines before the first "m=" write to the session,
// later ones to the newest media entry.
json parse(const std::string& sdp) {
    json session = json::object();
    json media = json::array();
    json* location = &session;

    for (std::string line : split(sdp, '\n')) {
        // Splitting at '\n' leaves the '\r' of a CRLF ending on the line. It is removed so that it
        // does not become part of a value.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Text without a lower-case letter and "=" in front is skipped without an "invalid" entry.
        // A bare "s=" has size 2 and passes with empty content.
        if (line.size() < 2 || line[1] != '=' || line[0] < 'a' || line[0] > 'z')
            continue;
        const char type = line[0];
        const std::string content = line.substr(2);

        bool ok = true;
        switch (type) {
            case 'v':
                (*location)["version"] = number_or_text(content);
                break;
            case 'o':
                ok = parse_origin(*location, content);
                break;
            case 's':
                (*location)["name"] = content;
                break;
            case 'i':
                (*location)["description"] = content;
                break;
            case 'u':
                (*location)["uri"] = content;
                break;
            case 'e':
                (*location)["email"] = content;
                break;
            case 'p':
                (*location)["phone"] = content;
                break;
            case 'c':
                ok = parse_connection(*location, content);
                break;
            case 'b':
                ok = parse_bandwidth(*location, content);
                break;
            case 't':
                ok = parse_timing(*location, content);
                break;
            case 'm':
                // Both lists exist from the start, so readers can walk them even when the entry
                // has no such attributes.
                media.push_back(json{{"rtp", json::array()}, {"fmtp", json::array()}});
                // push_back may move the elements of media, which would leave the old pointer
                // dangling. It must be set again after each push, before its next use.
                location = &media.back();
                // A refused "m=" line still leaves its entry behind, and the attributes that
                // follow belong to it rather than to the entry before.
                ok = parse_media(*location, content);
                break;
            case 'a':
                ok = parse_attribute(*location, content);
                break;
            default:
                ok = false;
                break;
        }
        if (!ok)
            invalid(*location, content);
    }
    // media is moved in only after the loop, as location may point into it until then. The key is
    // thus set for empty text too.
    session["media"] = std::move(media);
    return session;
}

}  // namespace sdptransform
