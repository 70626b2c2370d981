// One media track of a peer connection; sent packets pass its handler chain, then SRTP.
#pragma once

#include "channel.hpp"
#include "description.hpp"
#include "mediahandler.hpp"

namespace rtc {

namespace impl {
class TrackCore;
}

class Track final : public Channel {
  public:
    explicit Track(shared_ptr<impl::TrackCore> core);
    ~Track() override;

    string mid() const;
    Description::Direction direction() const;
    Description::Media description() const;

    void close() override;
    // False while the track is not open yet; throws std::runtime_error once it is closed.
    bool send(message_variant data) override;
    bool send(const byte* data, size_t size) override;
    // Sends RTP packets together: they pass the handler chain as one group and leave in one
    // batched send where the transport allows. They are shared, not copied: none may change
    // afterwards. False while the track is not open; throws once it is closed.
    bool sendPackets(const message_vector& packets);
    bool isOpen() const override;
    bool isClosed() const override;

    void setMediaHandler(shared_ptr<MediaHandler> handler);
    shared_ptr<MediaHandler> getMediaHandler();

  private:
    shared_ptr<impl::TrackCore> track_;
};

}  // namespace rtc
