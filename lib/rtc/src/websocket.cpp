/*
 * Implements the public WebSocket by forwarding to a session. A new socket holds an idle
 * placeholder; open() parses the URL, builds a TLS or plain session on the shared I/O context,
 * starts it and puts it in the placeholder's place. A socket built from an existing session skips
 * that step, and open() refuses it.
 */
#include "rtc/websocket.hpp"

#include <stdexcept>

#include <boost/asio/strand.hpp>

#include "openssl_init.hpp"
#include "runtime.hpp"
#include "ws_session.hpp"
#include "ws_url.hpp"

namespace rtc {

namespace {
// Placeholder session of a socket not yet opened: state Connecting, sends fail.
class IdleSession final : public impl::WebSocketSession {
    boost::asio::any_io_executor executor() override { return impl::ioContext().get_executor(); }
    void writeFront() override { queue_.clear(); }
    void closeStream() override { finish({}); }
    void closeSocket() override {}
};
}  // namespace

WebSocket::WebSocket() : WebSocket(Configuration()) {}

// The delegated constructor gives the Channel base the placeholder's core, which open() later
// hands to the real session.
WebSocket::WebSocket(Configuration config)
    : WebSocket(std::static_pointer_cast<impl::WebSocketSession>(std::make_shared<IdleSession>())) {
    config_ = std::move(config);
}

// The base is initialised before session_, so core() is read before the pointer is moved from.
WebSocket::WebSocket(shared_ptr<impl::WebSocketSession> session)
    : Channel(session->core()), session_(std::move(session)) {}

WebSocket::~WebSocket() {
    // The connection ends with its last owner; callbacks still queued find it closed.
    if (!dynamic_cast<IdleSession*>(session_.get()))
        session_->close();
}

WebSocket::State WebSocket::readyState() const {
    return session_->state();
}
bool WebSocket::isOpen() const {
    return readyState() == State::Open;
}
// Not the opposite of isOpen(): while Connecting, both are false.
bool WebSocket::isClosed() const {
    return readyState() == State::Closed;
}

// Works once, since the placeholder is gone afterwards. A URL that does not parse throws before
// session_ changes, so another call with a corrected one is still possible.
void WebSocket::open(const string& url) {
    if (!dynamic_cast<IdleSession*>(session_.get()))
        throw std::logic_error("WebSocket already opened");
    auto parsed = impl::parseWsUrl(url);
    if (!parsed)
        throw std::invalid_argument("Invalid WebSocket URL: " + url);
    // The strand keeps this connection's handlers from running at the same time as one another.
    auto strand = boost::asio::make_strand(impl::ioContext());
    shared_ptr<impl::WebSocketSession> session;
    if (parsed->tls) {
        impl::initOpenSsl();
        auto ctx = std::make_shared<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
        // The system's CA certificates are loaded only when the peer is to be verified;
        // startClient gets the same choice as its last argument.
        if (!config_.disableTlsVerification)
            ctx->set_default_verify_paths();
        auto s = std::make_shared<impl::WebSocketSessionT<impl::TlsWs>>(ctx, strand, *ctx);
        s->adoptCore(core_);  // callbacks already set stay with the connection
        s->limitMessageSize(config_.maxMessageSize);
        s->startClient(parsed->host, parsed->port, parsed->target, !config_.disableTlsVerification);
        session = s;
    } else {
        auto s = std::make_shared<impl::WebSocketSessionT<impl::PlainWs>>(nullptr, strand);
        s->adoptCore(core_);
        // The core and the size limit are set before startClient, so they are in place when the
        // connection begins.
        s->limitMessageSize(config_.maxMessageSize);
        s->startClient(parsed->host, parsed->port, parsed->target, false);
        session = s;
    }
    // Comes last, so an exception above leaves the placeholder in use.
    session_ = std::move(session);
}

void WebSocket::close() {
    session_->close();
}

bool WebSocket::send(message_variant data) {
    return session_->send(std::move(data));
}

// Copies the bytes into a buffer of its own, so the caller may reuse its memory on return.
bool WebSocket::send(const byte* data, size_t size) {
    return send(binary(data, data + size));
}

optional<string> WebSocket::remoteAddress() const {
    return session_->remoteAddress();
}
optional<string> WebSocket::path() const {
    return session_->path();
}

}  // namespace rtc
