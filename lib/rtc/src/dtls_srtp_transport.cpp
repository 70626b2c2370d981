/*
 * Secures one ICE path: it runs the DTLS handshake, derives the SRTP keys from it, then carries
 * media as SRTP and data channel traffic as DTLS records. Packets from ICE enter through
 * incoming(), which sorts them by first byte; OpenSSL's output leaves through bioWrite(). start()
 * begins the handshake and a timer repeats lost flights until it ends. dtlsMutex_ guards the SSL
 * object, while each SRTP direction has its own lock; handshake results and received data are
 * handed on after the locks are released.
 */
#include "dtls_srtp_transport.hpp"

#include <openssl/err.h>

#include <cstring>
#include <vector>

#include "c_callback.hpp"
#include "certificate.hpp"
#include "glib_handoff.hpp"
#include "glib_loop.hpp"
#include "log.hpp"
#include "rtcp.hpp"

namespace rtc::impl {
namespace {

constexpr int kMtu = 1200;

// srtp_init() is per process, not per transport. If it throws, call_once counts it as not done and
// the next transport tries again.
void initSrtpOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (srtp_init() != srtp_err_status_ok)
            throw std::runtime_error("SRTP initialisation failed");
    });
}

// Writes each DTLS datagram straight onto ICE, keeping datagram boundaries.
BIO_METHOD* datagramBioMethod(int (*write)(BIO*, const char*, int)) {
    static BIO_METHOD* method = [write] {
        BIO_METHOD* m = BIO_meth_new(BIO_TYPE_BIO, "rtc-datagram");
        BIO_meth_set_write(m, write);
        // OpenSSL flushes after a handshake flight and needs 1 back; other control requests are
        // answered with 0.
        BIO_meth_set_ctrl(m,
                          [](BIO*, int cmd, long, void*) -> long { return cmd == BIO_CTRL_FLUSH ? 1 : 0; });
        BIO_meth_set_create(m, [](BIO* bio) -> int {
            BIO_set_init(bio, 1);
            return 1;
        });
        return m;
    }();
    return method;
}

std::string upper(std::string s) {
    for (auto& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

DtlsSrtpTransport::DtlsSrtpTransport(bool server, string fingerprint, Callbacks callbacks)
    : server_(server), fingerprint_(std::move(fingerprint)), callbacks_(std::move(callbacks)) {
    initSrtpOnce();
    auto cert = Certificate::selfSigned();
    ctx_ = SSL_CTX_new(DTLS_method());
    if (!ctx_)
        throw std::runtime_error("DTLS context creation failed");
    SSL_CTX_set_min_proto_version(ctx_, DTLS1_2_VERSION);
    SSL_CTX_use_certificate(ctx_, cert->x509());
    SSL_CTX_use_PrivateKey(ctx_, cert->key());
    // Any certificate passes here; its fingerprint is checked against the answer after the handshake.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT,
                       [](int, X509_STORE_CTX*) { return 1; });
    // This call returns 0 on success, unlike most of OpenSSL. The destructor does not run when a
    // constructor throws, so the context is freed here.
    if (SSL_CTX_set_tlsext_use_srtp(ctx_, "SRTP_AEAD_AES_128_GCM:SRTP_AES128_CM_SHA1_80") != 0) {
        SSL_CTX_free(ctx_);
        throw std::runtime_error("DTLS-SRTP profiles not accepted");
    }
    SSL_CTX_set_read_ahead(ctx_, 1);
    ssl_ = SSL_new(ctx_);
    // The custom BIO can't report a path MTU, so OpenSSL is told not to ask and gets a fixed limit
    // on datagram size instead.
    SSL_set_options(ssl_, SSL_OP_NO_QUERY_MTU);
    SSL_set_mtu(ssl_, kMtu);
    in_ = BIO_new(BIO_s_mem());
    // An empty input buffer has to read as "try again" and not as the end of the connection.
    BIO_set_mem_eof_return(in_, -1);
    BIO* out = BIO_new(datagramBioMethod(&DtlsSrtpTransport::bioWrite));
    BIO_set_data(out, this);
    // The SSL object now owns both BIOs and SSL_free() frees them; in_ remains just for feeding
    // packets.
    SSL_set_bio(ssl_, in_, out);
    if (server_) {
        SSL_set_accept_state(ssl_);
    } else {
        SSL_set_connect_state(ssl_);
    }
}

DtlsSrtpTransport::~DtlsSrtpTransport() {
    stop();
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    if (srtpOut_)
        srtp_dealloc(srtpOut_);
    if (srtpIn_)
        srtp_dealloc(srtpIn_);
}

int DtlsSrtpTransport::bioWrite(BIO* bio, const char* data, int size) {
    auto* self = static_cast<DtlsSrtpTransport*>(BIO_get_data(bio));
    guardCallback("DTLS write", [&] {
        if (!self->stopped_)
            self->callbacks_.sendRaw(reinterpret_cast<const byte*>(data), size_t(size));
    });
    return size;  // a lost datagram is the retransmission timer's business
}

void DtlsSrtpTransport::start() {
    {
        std::lock_guard<std::recursive_mutex> lock(dtlsMutex_);
        // The client speaks first with its ClientHello; a server waits until incoming() brings
        // one.
        if (!server_)
            drive();
    }
    if (failed_)
        return reportFailure();
    armTimer();
}

void DtlsSrtpTransport::armTimer() {
    // The timer holds a weak pointer, so it does not keep the transport alive; a tick after the
    // transport's end finds nothing and removes the timer. The source's destroy function deletes
    // the pointer.
    auto* owner = new std::weak_ptr<DtlsSrtpTransport>(weak_from_this());
    GSource* timer = g_timeout_source_new(50);
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            // On a failure the timer goes on: the next tick finds the handshake failed or done.
            return guardCallback("DTLS timer", gboolean(G_SOURCE_CONTINUE), [data]() -> gboolean {
                takeOver(data);
                auto self = static_cast<std::weak_ptr<DtlsSrtpTransport>*>(data)->lock();
                if (!self || self->stopped_ || self->connected_ || self->failed_)
                    return G_SOURCE_REMOVE;
                {
                    std::lock_guard<std::recursive_mutex> lock(self->dtlsMutex_);
                    // Called every 50 ms, but resends a flight only once OpenSSL's own
                    // retransmission timeout has run out; until then it returns 0, and a negative
                    // value means an error.
                    if (DTLSv1_handle_timeout(self->ssl_) < 0)
                        self->fail("handshake timed out");
                }
                if (!self->failed_)
                    return G_SOURCE_CONTINUE;
                self->reportFailure();
                return G_SOURCE_REMOVE;
            });
        },
        owner, [](gpointer data) { delete static_cast<std::weak_ptr<DtlsSrtpTransport>*>(data); });
    handOff(owner);
    g_source_attach(timer, glibContext());
    g_source_unref(timer);
}

void DtlsSrtpTransport::incoming(const byte* data, size_t size) {
    if (stopped_ || size == 0)
        return;
    // DTLS and SRTP share the ICE path. First bytes 20 to 63 are DTLS and 128 to 191 are RTP or
    // RTCP, as in WebRTC's demultiplexing rules; the rest is ignored.
    auto first = uint8_t(data[0]);
    if (first >= 20 && first <= 63) {
        std::vector<binary> received;
        bool justConnected = false, closed = false;
        {
            std::lock_guard<std::recursive_mutex> lock(dtlsMutex_);
            if (failed_)
                return;
            BIO_write(in_, data, int(size));
            bool wasConnected = connected_;
            if (!connected_)
                drive();
            justConnected = !wasConnected && connected_;
            // One datagram can finish the handshake and carry data, or hold several records, so
            // reading goes on until OpenSSL wants more input.
            while (connected_) {
                byte buffer[16384];
                int n = SSL_read(ssl_, buffer, sizeof buffer);
                if (n > 0) {
                    received.emplace_back(buffer, buffer + n);
                    continue;
                }
                int err = SSL_get_error(ssl_, n);
                if (err == SSL_ERROR_ZERO_RETURN)
                    closed = true;
                if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_ZERO_RETURN) {
                    RTC_LOG(Warning, "DTLS record dropped: %s", ERR_reason_error_string(ERR_get_error()));
                }
                // The error queue belongs to the thread, and an entry left in it would mislead the
                // next SSL_get_error().
                ERR_clear_error();
                break;
            }
        }
        // Delivered without the DTLS lock: SCTP answers from within and from its own threads.
        if (justConnected)
            callbacks_.handshakeDone(true);
        if (failed_)
            reportFailure();
        for (auto& d : received)
            callbacks_.data(d.data(), d.size());
        if (closed && callbacks_.closed)
            callbacks_.closed();
    } else if (first >= 128 && first <= 191) {
        if (!connected_ || !isRtcp(data, size) || size > 2048)
            return;  // we only send media
        byte buffer[2048];
        std::memcpy(buffer, data, size);
        int length = int(size);
        srtp_err_status_t status;
        {
            std::lock_guard<std::mutex> lock(inMutex_);
            status = srtp_unprotect_rtcp(srtpIn_, buffer, &length);
        }
        if (status != srtp_err_status_ok) {
            RTC_LOG(Debug, "SRTCP packet dropped (%d)", int(status));
            return;
        }
        callbacks_.rtcp(buffer, size_t(length));
    }
}

// Moves the handshake on as far as the received data allows. WANT_READ just means that the peer's
// next flight is still to come. connected_ is set last, after the SRTP sessions exist, because
// other threads use them as soon as they see it.
void DtlsSrtpTransport::drive() {
    int ret = SSL_do_handshake(ssl_);
    if (ret == 1) {
        if (finishHandshake())
            connected_ = true;
        return;
    }
    int err = SSL_get_error(ssl_, ret);
    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
        fail(ERR_reason_error_string(ERR_get_error()));
    }
    ERR_clear_error();
}

// start(), the timer and incoming() can all see the failure; the exchange lets one of them report
// it.
void DtlsSrtpTransport::reportFailure() {
    if (!failureReported_.exchange(true))
        callbacks_.handshakeDone(false);
}

void DtlsSrtpTransport::fail(const char* why) {
    if (failed_.exchange(true))
        return;
    RTC_LOG(Warning, "DTLS failed: %s", why ? why : "unknown error");
}

// Turns a completed handshake into two SRTP sessions; each false return has called fail() first.
// The fingerprint comparison is what ties the peer to the description, as the handshake itself
// accepts any certificate.
bool DtlsSrtpTransport::finishHandshake() {
    X509* peer = SSL_get1_peer_certificate(ssl_);
    if (!peer) {
        fail("no peer certificate");
        return false;
    }
    std::string actual = "SHA-256 " + sha256Fingerprint(peer);
    X509_free(peer);
    if (upper(fingerprint_) != actual) {
        fail("peer certificate does not match the fingerprint of the description");
        return false;
    }
    const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(ssl_);
    if (!profile) {
        fail("no SRTP profile negotiated");
        return false;
    }
    srtp_policy_t out{}, in{};
    size_t keyLength = 16, saltLength;
    if (profile->id == SRTP_AEAD_AES_128_GCM) {
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&out.rtp);
        srtp_crypto_policy_set_aes_gcm_128_16_auth(&out.rtcp);
        saltLength = 12;
    } else if (profile->id == SRTP_AES128_CM_SHA1_80) {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&out.rtp);
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&out.rtcp);
        saltLength = 14;
    } else {
        fail("unsupported SRTP profile");
        return false;
    }
    in.rtp = out.rtp;
    in.rtcp = out.rtcp;
    // Sized for the larger profile: 60 bytes for AES-CM with its 14-byte salts, against 56 for GCM
    // with 12-byte ones.
    unsigned char material[2 * (16 + 14)];
    if (SSL_export_keying_material(ssl_, material, 2 * (keyLength + saltLength), "EXTRACTOR-dtls_srtp", 19,
                                   nullptr, 0, 0) != 1) {
        fail("SRTP key export failed");
        return false;
    }
    // Layout: client key, server key, client salt, server salt.
    unsigned char clientKey[30], serverKey[30];
    // With GCM, bytes 0-15 are the client key, 16-31 the server key, 32-43 the client salt and
    // 44-55 the server salt. libsrtp wants each key directly followed by its salt.
    std::memcpy(clientKey, material, keyLength);
    std::memcpy(serverKey, material + keyLength, keyLength);
    std::memcpy(clientKey + keyLength, material + 2 * keyLength, saltLength);
    std::memcpy(serverKey + keyLength, material + 2 * keyLength + saltLength, saltLength);
    out.ssrc.type = ssrc_any_outbound;
    // Each side encrypts with the key of its own role and decrypts with the other's.
    out.key = server_ ? serverKey : clientKey;
    out.window_size = 1024;
    out.allow_repeat_tx = 1;  // NACKed packets go out again with the same sequence number
    in.ssrc.type = ssrc_any_inbound;
    in.key = server_ ? clientKey : serverKey;
    in.window_size = 1024;
    if (srtp_create(&srtpOut_, &out) != srtp_err_status_ok ||
        srtp_create(&srtpIn_, &in) != srtp_err_status_ok) {
        fail("SRTP session creation failed");
        return false;
    }
    RTC_LOG(Info, "DTLS connected, SRTP profile %s", profile->name);
    return true;
}

bool DtlsSrtpTransport::sendMedia(const byte* packet, size_t size) {
    Datagram one{packet, size};
    return sendMediaBatch(&one, 1) == 1;
}

size_t DtlsSrtpTransport::sendMediaBatch(const Datagram* packets, size_t count) {
    if (!connected_ || stopped_ || count == 0)
        return 0;
    // SRTP works in place: each packet is copied once, into this thread's slot for it.
    constexpr size_t kSlot = 2048;
    thread_local std::vector<byte> arena;
    thread_local std::vector<Datagram> out;
    // Grown before any packet is placed, because out holds pointers into it and a later resize
    // would leave them dangling.
    if (arena.size() < count * kSlot)
        arena.resize(count * kSlot);
    out.clear();
    {
        std::lock_guard<std::mutex> lock(outMutex_);
        for (size_t i = 0; i < count; ++i) {
            const Datagram& p = packets[i];
            // Protecting a packet lengthens it, so room for the largest trailer must remain in the
            // slot.
            if (p.size < 8 || p.size > kSlot - SRTP_MAX_TRAILER_LEN)
                continue;
            // The slot follows the number of packets kept, so that of a failed one is used again:
            // if the second of three fails, the third lands at offset 2048.
            byte* slot = arena.data() + out.size() * kSlot;
            std::memcpy(slot, p.data, p.size);
            int length = int(p.size);
            auto status = isRtcp(p.data, p.size) ? srtp_protect_rtcp(srtpOut_, slot, &length)
                                                 : srtp_protect(srtpOut_, slot, &length);
            if (status != srtp_err_status_ok) {
                RTC_LOG(Debug, "SRTP protect failed (%d)", int(status));
                continue;
            }
            out.push_back({slot, size_t(length)});
        }
    }
    // The arena belongs to this thread, so the packets stay intact after the lock is released.
    if (callbacks_.sendRawBatch)
        return callbacks_.sendRawBatch(out.data(), out.size());
    size_t sent = 0;
    for (const auto& d : out)
        sent += callbacks_.sendRaw(d.data, d.size) ? 1 : 0;
    return sent;
}

bool DtlsSrtpTransport::sendData(const byte* data, size_t size) {
    std::lock_guard<std::recursive_mutex> lock(dtlsMutex_);
    if (!connected_ || stopped_)
        return false;
    int n = SSL_write(ssl_, data, int(size));
    ERR_clear_error();
    return n == int(size);
}

void DtlsSrtpTransport::stop() {
    // The destructor calls this too; the exchange makes a repeated call do nothing.
    if (stopped_.exchange(true))
        return;
    std::lock_guard<std::recursive_mutex> lock(dtlsMutex_);
    if (connected_) {
        stopped_ = false;  // let the close alert out
        SSL_shutdown(ssl_);
        stopped_ = true;
        ERR_clear_error();
    }
}

}  // namespace rtc::impl
