// Session descriptions (SDP): parsed from a peer, built for our offer.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>
#include <vector>

#include "common.hpp"

namespace rtc {

namespace impl {
struct DescriptionAccess;
}

// Holds the session-wide values (ICE credentials, fingerprint, candidates) beside a list of media
// entries. Both public constructors start from SDP text, while friends can begin with an empty
// description and fill the fields directly.
class Description {
  public:
    enum class Type { Unspec, Offer, Answer, Pranswer, Rollback };
    enum class Role { ActPass, Passive, Active };
    enum class Direction { SendOnly, RecvOnly, SendRecv, Inactive, Unknown };

    // Lines that are not SDP are skipped with a log line; nothing here throws for content.
    Description(const string& sdp, Type type = Type::Unspec, Role role = Role::ActPass);
    // The type from its text ("offer", "answer", ...); throws std::invalid_argument for another text.
    Description(const string& sdp, string typeString);

    Type type() const { return type_; }
    string typeString() const;
    Role role() const { return role_; }
    optional<string> iceUfrag() const { return iceUfrag_; }
    optional<string> icePwd() const { return icePwd_; }
    // "sha-256 AB:CD:..." as in the attribute.
    optional<string> fingerprint() const { return fingerprint_; }

    class Entry {
      public:
        Entry(const string& mline, string mid, Direction dir = Direction::SendOnly);
        // Needed so that a derived entry can be destroyed through an Entry pointer. Declaring it
        // also leaves Entry without implicit move operations, so moving a Media still copies the
        // strings and vectors of its Entry part.
        virtual ~Entry() = default;
        string type() const { return kind_; }
        string mid() const { return mid_; }
        Direction direction() const { return direction_; }
        void setDirection(Direction dir) { direction_ = dir; }
        // SDP marks a refused or removed m-line with port 0. Since port_ starts at 9, an entry
        // counts as removed only once its port has been set to 0.
        bool isRemoved() const { return port_ == 0; }

      protected:
        friend class Description;
        friend struct impl::DescriptionAccess;
        string kind_, protocol_, mid_;
        // The discard port, the customary SDP placeholder when ICE finds the real address.
        int port_ = 9;
        Direction direction_;
        std::vector<string> formats_;     // as on the m-line
        std::vector<string> attributes_;  // others, "name[:value]"
    };

    class Media : public Entry {
      public:
        Media(const string& mline, string mid, Direction dir = Direction::SendOnly);
        void addSSRC(uint32_t ssrc, optional<string> name, optional<string> msid = nullopt,
                     optional<string> trackId = nullopt);
        std::vector<uint32_t> getSSRCs() const;
        std::vector<int> payloadTypes() const;
        // format is "codec/clock[/channels]".
        void addRtpMap(int payloadType, string format, std::vector<string> rtcpFbs, optional<string> fmtp);

      protected:
        friend class Description;
        friend struct impl::DescriptionAccess;
        struct RtpMap {
            string format;
            std::vector<string> rtcpFbs;
            std::vector<string> fmtps;
        };
        // Keyed by payload type, so iteration runs in ascending number, 96 before 111, whichever
        // was added first. Preference order can only be kept in formats_.
        std::map<int, RtpMap> rtpMaps_;
        struct Ssrc {
            uint32_t ssrc;
            std::vector<string> attributes;  // "cname:x", "msid:a b"
        };
        std::vector<Ssrc> ssrcs_;
    };

    class Audio : public Media {
      public:
        Audio(string mid = "audio", Direction dir = Direction::SendOnly);
        void addAudioCodec(int payloadType, string codec, optional<string> profile = nullopt);
        // The default applies only when the argument is left out; an explicit nullopt replaces it.
        void addOpusCodec(int payloadType, optional<string> profile = "minptime=10;useinbandfec=1");
    };

    class Video : public Media {
      public:
        Video(string mid = "video", Direction dir = Direction::SendOnly);
        // At 90 kHz with NACK, PLI and REMB feedback.
        void addVideoCodec(int payloadType, string codec, optional<string> profile = nullopt);
    };

    string generateSdp(std::string_view eol = "\r\n") const;
    operator string() const { return generateSdp(); }

  private:
    friend struct impl::DescriptionAccess;
    // Private, so that only members and friends can make a description without SDP text.
    Description() = default;
    void parse(const string& sdp);

    Type type_ = Type::Unspec;
    Role role_ = Role::ActPass;
    // Unset means that no value is known, which differs from an empty string.
    optional<string> iceUfrag_, icePwd_, fingerprint_;
    std::vector<string> candidates_;  // "candidate:..." lines without "a="
    bool endOfCandidates_ = false;
    std::vector<string> sessionAttributes_;
    // Stored by value as Media: an Audio or Video placed here is cut down to its Media part.
    // Nothing is lost as long as those two classes add no fields of their own.
    std::vector<Media> entries_;
};

std::ostream& operator<<(std::ostream& out, const Description& description);

}  // namespace rtc
