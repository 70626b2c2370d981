/*
 * Reads SDP text into a Description and writes one back. parse() files each attribute either under
 * the latest m-line or under the description as a whole, and generateSdp() rebuilds the text from
 * those fields rather than from the original lines. ICE credentials, fingerprint, DTLS role and
 * candidates are held once and repeated in each media section. Audio and Video let a caller build
 * sections by codec instead of from text.
 */
#include "rtc/description.hpp"

#include <algorithm>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "log.hpp"

namespace rtc {
namespace {

std::vector<string> splitWords(const string& text) {
    std::vector<string> words;
    std::istringstream in(text);
    for (string w; in >> w;)
        words.push_back(w);
    return words;
}

// Null for an unknown direction tells generateSdp() to leave the direction line out.
const char* directionText(Description::Direction dir) {
    switch (dir) {
        case Description::Direction::SendOnly:
            return "sendonly";
        case Description::Direction::RecvOnly:
            return "recvonly";
        case Description::Direction::SendRecv:
            return "sendrecv";
        case Description::Direction::Inactive:
            return "inactive";
        default:
            return nullptr;
    }
}

// Accepts 0 to 127 in plain digits: "96" gives 96, while "200", "*" and "webrtc-datachannel" give
// nothing. The length is checked first so that std::stoi can't overflow.
optional<int> parsePayloadType(const string& text) {
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return nullopt;
    int pt = std::stoi(text);
    return pt <= 127 ? optional<int>(pt) : nullopt;
}

}  // namespace

// Splits the m-line value by position: "audio 9 UDP/TLS/RTP/SAVPF 111 0" gives kind audio, port 9,
// the protocol and the formats 111 and 0. The formats may be missing, as in the lines that Audio
// and Video pass.
Description::Entry::Entry(const string& mline, string mid, Direction dir)
    : mid_(std::move(mid)), direction_(dir) {
    auto words = splitWords(mline);
    if (words.size() < 3)
        throw std::invalid_argument("Invalid m-line: " + mline);
    kind_ = words[0];
    try {
        port_ = std::stoi(words[1]);
    } catch (const std::exception&) {
        // std::stoi can also throw out_of_range, which parse() does not catch around an m-line, so
        // both errors become invalid_argument.
        throw std::invalid_argument("Invalid m-line port: " + mline);
    }
    protocol_ = words[2];
    formats_.assign(words.begin() + 3, words.end());
}

Description::Media::Media(const string& mline, string mid, Direction dir)
    : Entry(mline, std::move(mid), dir) {}

// Without a track id the msid stands in for it, so msid "cam" gives "msid:cam cam".
void Description::Media::addSSRC(uint32_t ssrc, optional<string> name, optional<string> msid,
                                 optional<string> trackId) {
    Ssrc entry{ssrc, {}};
    if (name)
        entry.attributes.push_back("cname:" + *name);
    if (msid) {
        string value = "msid:" + *msid + " " + trackId.value_or(*msid);
        entry.attributes.push_back(value);
        // The same msid also goes on the section itself, once, however many SSRCs share it.
        if (std::find(attributes_.begin(), attributes_.end(), value) == attributes_.end())
            attributes_.push_back(value);
    }
    ssrcs_.push_back(std::move(entry));
}

std::vector<uint32_t> Description::Media::getSSRCs() const {
    std::vector<uint32_t> out;
    for (const auto& s : ssrcs_)
        out.push_back(s.ssrc);
    return out;
}

std::vector<int> Description::Media::payloadTypes() const {
    std::vector<int> out;
    for (const auto& f : formats_) {
        if (auto pt = parsePayloadType(f))
            out.push_back(*pt);
    }
    return out;
}

// Adding a payload type again replaces its whole mapping, feedback and fmtp included, but the
// m-line still lists it just once.
void Description::Media::addRtpMap(int payloadType, string format, std::vector<string> rtcpFbs,
                                   optional<string> fmtp) {
    auto pt = std::to_string(payloadType);
    if (std::find(formats_.begin(), formats_.end(), pt) == formats_.end())
        formats_.push_back(pt);
    RtpMap map{std::move(format), std::move(rtcpFbs), {}};
    if (fmtp)
        map.fmtps.push_back(*fmtp);
    rtpMaps_[payloadType] = std::move(map);
}

Description::Audio::Audio(string mid, Direction dir)
    : Media("audio 9 UDP/TLS/RTP/SAVPF", std::move(mid), dir) {}

// Builds the rtpmap text from the codec name: "PCMU" becomes "PCMU/8000" and "opus" becomes
// "opus/48000/2".
void Description::Audio::addAudioCodec(int payloadType, string codec, optional<string> profile) {
    // Opus is always described with two channels, as WebRTC requires.
    string format = codec == "opus" || codec == "OPUS" ? codec + "/48000/2" : codec + "/8000";
    addRtpMap(payloadType, format, {}, std::move(profile));
}

void Description::Audio::addOpusCodec(int payloadType, optional<string> profile) {
    addRtpMap(payloadType, "opus/48000/2", {}, std::move(profile));
}

Description::Video::Video(string mid, Direction dir)
    : Media("video 9 UDP/TLS/RTP/SAVPF", std::move(mid), dir) {}

// RTP video uses a 90 kHz clock, so "H264" on 96 is written as "a=rtpmap:96 H264/90000", followed
// by three rtcp-fb lines. These let the receiver ask for lost packets, ask for a new picture and
// report its bandwidth estimate.
void Description::Video::addVideoCodec(int payloadType, string codec, optional<string> profile) {
    addRtpMap(payloadType, codec + "/90000", {"nack", "nack pli", "goog-remb"}, std::move(profile));
}

Description::Description(const string& sdp, Type type, Role role) : type_(type), role_(role) {
    parse(sdp);
}

// The name must match exactly, lower case included, and is checked before any SDP is read.
Description::Description(const string& sdp, string typeString) {
    static const std::pair<const char*, Type> types[] = {{"unspec", Type::Unspec},
                                                         {"offer", Type::Offer},
                                                         {"answer", Type::Answer},
                                                         {"pranswer", Type::Pranswer},
                                                         {"rollback", Type::Rollback}};
    bool found = false;
    for (const auto& [text, t] : types) {
        if (typeString == text) {
            type_ = t;
            found = true;
        }
    }
    if (!found)
        throw std::invalid_argument("Unknown description type: " + typeString);
    parse(sdp);
}

string Description::typeString() const {
    switch (type_) {
        case Type::Offer:
            return "offer";
        case Type::Answer:
            return "answer";
        case Type::Pranswer:
            return "pranswer";
        case Type::Rollback:
            return "rollback";
        default:
            return "unspec";
    }
}

void Description::parse(const string& sdp) {
    std::istringstream in(sdp);
    // The section that the following attributes belong to, null before the first m-line.
    // emplace_back may move the sections in memory, so the pointer is taken afresh after each one.
    Media* media = nullptr;
    for (string line; std::getline(in, line);) {
        // getline() splits at the line feed only, so this makes CRLF and bare LF endings both
        // work.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (line.size() < 2 || line[1] != '=') {
            RTC_LOG(Warning, "SDP line skipped: %.80s", line.c_str());
            continue;
        }
        string value = line.substr(2);
        if (line[0] == 'm') {
            try {
                entries_.emplace_back(value, "", Direction::Unknown);
                media = &entries_.back();
            } catch (const std::invalid_argument& e) {
                RTC_LOG(Warning, "SDP media skipped: %s", e.what());
                media = nullptr;
            }
            continue;
        }
        // Other line types are dropped, because generateSdp() writes its own v, o, s, t and c
        // lines.
        if (line[0] != 'a')
            continue;
        // A flag such as "sendrecv" has no colon; the whole value is then its name and arg stays
        // empty.
        auto colon = value.find(':');
        string name = value.substr(0, colon);
        string arg = colon == string::npos ? "" : value.substr(colon + 1);
        // Credentials, fingerprint and role count the same at session and media level, and the
        // last value read wins, as there is one set for the whole description.
        if (name == "ice-ufrag") {
            iceUfrag_ = arg;
        } else if (name == "ice-pwd") {
            icePwd_ = arg;
        } else if (name == "fingerprint") {
            fingerprint_ = arg;
        } else if (name == "setup") {
            role_ = arg == "active" ? Role::Active : arg == "passive" ? Role::Passive : Role::ActPass;
        } else if (name == "candidate") {
            // Keeps the "candidate:" prefix, since generateSdp() only puts "a=" in front.
            candidates_.push_back(value);
        } else if (name == "end-of-candidates") {
            endOfCandidates_ = true;
        } else if (!media) {
            // generateSdp() writes group and msid-semantic itself, so keeping those two would
            // double them.
            if (name != "group" && name != "msid-semantic" && name != "ice-options")
                sessionAttributes_.push_back(value);
        } else if (name == "mid") {
            media->mid_ = arg;
        } else if (name == "sendonly" || name == "recvonly" || name == "sendrecv" || name == "inactive") {
            media->direction_ = name == "sendonly"   ? Direction::SendOnly
                                : name == "recvonly" ? Direction::RecvOnly
                                : name == "sendrecv" ? Direction::SendRecv
                                                     : Direction::Inactive;
        } else if (name == "rtpmap" || name == "fmtp" || name == "rtcp-fb") {
            // For "96 H264/90000" the payload type is 96 and the rest is "H264/90000".
            auto space = arg.find(' ');
            auto pt = parsePayloadType(arg.substr(0, space));
            if (!pt || space == string::npos) {
                if (name != "rtcp-fb")
                    RTC_LOG(Warning, "SDP %s skipped: %.80s", name.c_str(), arg.c_str());
                if (name == "rtcp-fb")
                    media->attributes_.push_back(value);  // "*" wildcards
                continue;
            }
            // Created on first mention, so the rtpmap, fmtp and rtcp-fb lines of a type may come
            // in any order.
            auto& map = media->rtpMaps_[*pt];
            string rest = arg.substr(space + 1);
            if (name == "rtpmap") {
                map.format = rest;
            } else if (name == "fmtp") {
                map.fmtps.push_back(rest);
            } else {
                map.rtcpFbs.push_back(rest);
            }
        } else if (name == "ssrc") {
            auto space = arg.find(' ');
            try {
                auto ssrc = uint32_t(std::stoul(arg.substr(0, space)));
                // An SSRC can span several lines with one attribute each; they are gathered into
                // one record, in order of first appearance.
                auto it = std::find_if(media->ssrcs_.begin(), media->ssrcs_.end(),
                                       [&](const Media::Ssrc& s) { return s.ssrc == ssrc; });
                if (it == media->ssrcs_.end())
                    it = media->ssrcs_.insert(it, Media::Ssrc{ssrc, {}});
                if (space != string::npos)
                    it->attributes.push_back(arg.substr(space + 1));
            } catch (const std::exception&) {
                RTC_LOG(Warning, "SDP ssrc skipped: %.80s", arg.c_str());
            }
        } else if (name != "rtcp-mux" && name != "rtcp-rsize") {
            // Whatever has no field of its own, "ssrc-group" for one, is kept verbatim and written
            // out again.
            media->attributes_.push_back(value);
        }
    }
}

string Description::generateSdp(std::string_view eol) const {
    std::ostringstream out;
    auto line = [&](const string& text) { out << text << eol; };
    line("v=0");
    line("o=rtc 4294967296 0 IN IP4 127.0.0.1");
    line("s=-");
    line("t=0 0");
    string bundle = "a=group:BUNDLE";
    // Puts all sections into one bundle: mids 0 and 1 give "a=group:BUNDLE 0 1".
    for (const auto& m : entries_)
        bundle += " " + m.mid_;
    if (!entries_.empty())
        line(bundle);
    line("a=msid-semantic:WMS *");
    for (const auto& a : sessionAttributes_)
        line("a=" + a);
    for (const auto& m : entries_) {
        string mline = "m=" + m.kind_ + " " + std::to_string(m.port_) + " " + m.protocol_;
        for (const auto& f : m.formats_)
            mline += " " + f;
        line(mline);
        line("c=IN IP4 0.0.0.0");
        line("a=mid:" + m.mid_);
        if (const char* dir = directionText(m.direction_))
            line(string("a=") + dir);
        if (iceUfrag_)
            line("a=ice-ufrag:" + *iceUfrag_);
        if (icePwd_)
            line("a=ice-pwd:" + *icePwd_);
        if (fingerprint_)
            line("a=fingerprint:" + *fingerprint_);
        line(string("a=setup:") + (role_ == Role::Active    ? "active"
                                   : role_ == Role::Passive ? "passive"
                                                            : "actpass"));
        // A data section carries no RTP, hence no RTCP to multiplex with it.
        if (m.kind_ != "application")
            line("a=rtcp-mux");
        for (const auto& [pt, map] : m.rtpMaps_) {
            auto p = std::to_string(pt);
            // A type known only through fmtp or rtcp-fb lines has no format, and an rtpmap line
            // without one would be malformed.
            if (!map.format.empty())
                line("a=rtpmap:" + p + " " + map.format);
            for (const auto& fb : map.rtcpFbs)
                line("a=rtcp-fb:" + p + " " + fb);
            for (const auto& f : map.fmtps)
                line("a=fmtp:" + p + " " + f);
        }
        for (const auto& a : m.attributes_)
            line("a=" + a);
        for (const auto& s : m.ssrcs_) {
            // An SSRC without attributes leaves no line.
            for (const auto& a : s.attributes)
                line("a=ssrc:" + std::to_string(s.ssrc) + " " + a);
        }
        for (const auto& c : candidates_)
            line("a=" + c);
        if (endOfCandidates_)
            line("a=end-of-candidates");
    }
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const Description& description) {
    return out << description.generateSdp();
}

}  // namespace rtc
