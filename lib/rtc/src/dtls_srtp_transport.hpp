// DTLS 1.2 over ICE with OpenSSL, the SRTP keys it exports, and SRTP/SRTCP with libsrtp2.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include <openssl/ssl.h>
#include <srtp2/srtp.h>

#include "datagram.hpp"

namespace rtc::impl {

class DtlsSrtpTransport : public std::enable_shared_from_this<DtlsSrtpTransport> {
  public:
    struct Callbacks {
        std::function<bool(const byte*, size_t)> sendRaw;  // one datagram onto ICE
        // Several datagrams onto ICE in this order, in one go where it can; the number sent.
        // Optional: without it each goes through sendRaw.
        std::function<size_t(const Datagram*, size_t)> sendRawBatch;
        std::function<void(bool ok)> handshakeDone;     // SRTP keys are in place when ok
        std::function<void(const byte*, size_t)> rtcp;  // decrypted RTCP from the peer
        std::function<void(const byte*, size_t)> data;  // DTLS application data (SCTP)
        std::function<void()> closed;                   // the peer ended DTLS
    };

    // server: we answer the peer's ClientHello. fingerprint: "sha-256 AB:..." from the answer.
    DtlsSrtpTransport(bool server, string fingerprint, Callbacks callbacks);
    ~DtlsSrtpTransport();

    void start();                                     // on the GLib thread, once ICE is connected
    void incoming(const byte* data, size_t size);     // on the GLib thread, every packet from ICE
    bool sendMedia(const byte* packet, size_t size);  // RTP or RTCP, any thread
    // RTP and RTCP packets protected under one lock and sent together, in order; the number sent.
    size_t sendMediaBatch(const Datagram* packets, size_t count);
    bool sendData(const byte* data, size_t size);  // any thread, after the handshake
    void stop();

  private:
    void drive();  // handshake or reading; with dtlsMutex_ held
    bool finishHandshake();
    void fail(const char* why);
    void reportFailure();
    void armTimer();
    static int bioWrite(BIO* bio, const char* data, int size);

    bool server_;
    string fingerprint_;
    Callbacks callbacks_;
    std::recursive_mutex dtlsMutex_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;
    std::atomic<bool> connected_{false}, stopped_{false}, failed_{false}, failureReported_{false};
    std::mutex outMutex_, inMutex_;
    srtp_t srtpOut_ = nullptr, srtpIn_ = nullptr;
};

}  // namespace rtc::impl
