// SCTP over DTLS with usrsctp (AF_CONN), and the data channel establishment protocol on top.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "rtc/common.hpp"

struct socket;  // usrsctp's socket, global
#include "rtc/reliability.hpp"

namespace rtc::impl {

class DataChannelCore;

// The streams that a stream-reset notification of `size` received bytes names as reset by the
// peer (incoming); its length field is trusted only as far as the bytes received reach.
std::vector<uint16_t> incomingResetStreams(const void* notification, size_t size);

class SctpTransport : public std::enable_shared_from_this<SctpTransport> {
  public:
    struct Callbacks {
        std::function<bool(const byte*, size_t)> sendDtls;  // one SCTP packet as DTLS application data
    };
    // dtlsClient: we use even stream ids when we are the DTLS client, odd ones otherwise.
    SctpTransport(bool dtlsClient, uint16_t localPort, uint16_t remotePort, Callbacks callbacks);
    ~SctpTransport();

    void start();
    void incoming(const byte* data, size_t size);  // DTLS application data from the peer
    void addChannel(shared_ptr<DataChannelCore> channel);
    bool send(uint16_t stream, const Reliability& reliability, const message_variant& message);
    void closeStream(uint16_t stream);
    void stop();

    // Called from usrsctp.
    int output(const void* data, size_t length);
    void handleUpcall();

  private:
    void openChannel(const shared_ptr<DataChannelCore>& channel);
    void readAll();
    void handleNotification(const byte* data, size_t size);
    void receive(uint16_t stream, uint32_t ppid, binary data);
    void onConnected();
    bool sendRaw(uint16_t stream, uint32_t ppid, const Reliability& reliability, const byte* data,
                 size_t size);

    uint16_t localPort_, remotePort_;
    Callbacks callbacks_;
    struct ::socket* socket_ = nullptr;
    std::shared_mutex socketMutex_;  // closing waits for the uses in progress
    uintptr_t id_;
    std::atomic<bool> connected_{false}, stopped_{false};
    std::mutex mutex_;
    std::map<uint16_t, weak_ptr<DataChannelCore>> channels_;
    std::vector<weak_ptr<DataChannelCore>> waiting_;  // added before the association was up
    uint16_t nextStream_;
    // One reader at a time: an upcall that finds another thread reading leaves it a note to read
    // again. The reader alone touches the parts of the message being reassembled.
    std::atomic<bool> reading_{false}, readPending_{false};
    binary partial_;
    bool dropping_ = false;  // the rest of a message that grew too large is dropped
};

}  // namespace rtc::impl
