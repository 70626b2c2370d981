// The library's own access to the parts of a description that the API does not show.
#pragma once

#include "rtc/description.hpp"

namespace rtc::impl {

// Lets the library build and read descriptions through fields that the public class keeps to
// itself. An offer can start with makeOffer(), get its sections from addEntry() and its transport
// values from setIce() and setCandidates(), after which generateSdp() writes it all out.
struct DescriptionAccess {
    static Description makeOffer() {
        Description d;
        d.type_ = Description::Type::Offer;
        return d;
    }
    static void setIce(Description& d, string ufrag, string pwd, string fingerprint) {
        d.iceUfrag_ = std::move(ufrag);
        d.icePwd_ = std::move(pwd);
        d.fingerprint_ = std::move(fingerprint);
    }
    static void addEntry(Description& d, Description::Media media) { d.entries_.push_back(std::move(media)); }
    // The list is taken as complete: it replaces earlier candidates and sets end-of-candidates
    // too.
    static void setCandidates(Description& d, std::vector<string> candidates) {
        d.candidates_ = std::move(candidates);
        d.endOfCandidates_ = true;
    }
    static const std::vector<string>& candidates(const Description& d) { return d.candidates_; }
    static const std::vector<Description::Media>& entries(const Description& d) { return d.entries_; }
    static int port(const Description::Entry& e) { return e.port_; }
    // The value of the first "name:value" attribute of an entry.
    static optional<string> attribute(const Description::Entry& e, const string& name) {
        // The colon is part of the match: "sctp-port" finds "sctp-port:5000" and returns "5000",
        // but "sctp" finds nothing there.
        for (const auto& a : e.attributes_) {
            if (a.rfind(name + ":", 0) == 0)
                return a.substr(name.size() + 1);
        }
        return nullopt;
    }
    static Description::Media application(string mid) {
        // The unknown direction keeps a direction line out of the data section.
        Description::Media m("application 9 UDP/DTLS/SCTP webrtc-datachannel", std::move(mid),
                             Description::Direction::Unknown);
        m.attributes_.push_back("sctp-port:5000");
        m.attributes_.push_back("max-message-size:262144");
        return m;
    }
};

}  // namespace rtc::impl
