/*
 * Carries one WebSocket connection from connecting to closed as a chain of asynchronous Asio and
 * Beast steps. A client resolves, connects, does TLS if compiled for it and then the WebSocket
 * handshake; a server does TLS if needed, reads the HTTP upgrade request and accepts it. Both
 * paths meet in opened() and go on in readLoop(). send(), close() and abort() may come from other
 * threads, so they post their work to the stream's executor, where the queue and the close flag
 * live. Failures and closings end in finish(), and each handler holds a shared pointer that keeps
 * the session alive while its operation is pending.
 */
#include "ws_session.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

#include "log.hpp"

namespace rtc::impl {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using error_code = boost::system::error_code;

// Counts from the start of the TCP connect on the client, TLS included. On the server it covers
// TLS and the reading of the upgrade request. Name resolution is outside it.
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);

WebSocketSession::WebSocketSession() : core_(std::make_shared<ChannelCore>()) {}

optional<string> WebSocketSession::path() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return path_;
}
optional<string> WebSocketSession::remoteAddress() const {
    std::lock_guard<std::mutex> lock(infoMutex_);
    return remote_;
}

// True means accepted, not sent: the state is tested again on the executor, and a message that
// arrives there after the end or after close() is dropped.
bool WebSocketSession::send(message_variant message) {
    if (state() != State::Open)
        return false;
    asio::post(executor(), [self = shared_from_this(), m = std::move(message)]() mutable {
        if (self->state() != State::Open || self->closeRequested_)
            return;
        self->queue_.push_back(std::move(m));
        // Beast allows one write at a time, and the front of the queue is the one in progress. A
        // first message makes the size 1 and starts writing; a second makes it 2 and waits until
        // writeDone() gets to it.
        if (self->queue_.size() == 1)
            self->writeFront();
    });
    return true;
}

// Messages queued before the call still go out, because the closing handshake starts when the
// queue is empty. Repeated calls change nothing.
void WebSocketSession::close() {
    asio::post(executor(), [self = shared_from_this()] {
        if (self->state() == State::Closed || self->closeRequested_)
            return;
        self->closeRequested_ = true;
        if (self->queue_.empty())
            self->closeStream();  // else after the last write
    });
}

void WebSocketSession::abort() {
    asio::post(executor(), [self = shared_from_this()] {
        if (self->state() == State::Closed)
            return;
        // Set even though the state becomes Closed below: a handshake handler that had already
        // succeeded would otherwise let opened() set the state back to Open.
        self->closeRequested_ = true;
        self->closeSocket();
        // Reports the end at once instead of waiting for the cancelled operations; when their
        // handlers call finish() later, it returns at its first test.
        self->finish(asio::error::operation_aborted);
    });
}

// The predicate covers both a spurious wakeup and a session that had finished before the call.
bool WebSocketSession::waitFinished(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(infoMutex_);
    return finishedCv_.wait_until(lock, deadline, [this] { return finished_; });
}

void WebSocketSession::writeDone(const error_code& ec) {
    if (ec)
        return finish(ec);
    queue_.pop_front();
    if (!queue_.empty()) {
        writeFront();
    } else if (closeRequested_) {
        closeStream();
    }
}

// The path and address are stored before the state changes and the open event fires, so an open
// handler can already read them.
void WebSocketSession::opened(string path, string remote) {
    {
        std::lock_guard<std::mutex> lock(infoMutex_);
        path_ = std::move(path);
        remote_ = std::move(remote);
    }
    // close() came during the handshake: the state is not Open yet, so closeStream() drops the
    // socket and no open event is raised.
    if (closeRequested_)
        return closeStream();
    state_ = State::Open;
    RTC_LOG(Debug, "WebSocket open: %s", path_->c_str());
    core_->triggerOpen();
}

void WebSocketSession::finish(const error_code& ec) {
    // The exchange lets one caller through. Several operations can fail for the same reason, such
    // as a read and a write on a lost connection, yet the error and closed events come once.
    if (state_.exchange(State::Closed) == State::Closed)
        return;
    queue_.clear();
    // An end that either side asked for raises no error event: a closing handshake, a
    // cancellation, or whatever error turns up after close() was called.
    bool normal =
        !ec || ec == websocket::error::closed || ec == asio::error::operation_aborted || closeRequested_;
    if (!normal) {
        if (ec == websocket::error::message_too_big) {
            RTC_LOG(Warning, "WebSocket message over the size limit: connection closed");
        } else {
            RTC_LOG(Info, "WebSocket failed: %s", ec.message().c_str());
        }
        core_->triggerError(ec.message());
    }
    core_->triggerClosed();
    {
        // Set after the closed event was triggered, which is what waitFinished() promises, and
        // under the mutex so that a waiter between its test and its sleep does not miss the
        // notification.
        std::lock_guard<std::mutex> lock(infoMutex_);
        finished_ = true;
    }
    finishedCv_.notify_all();
}

template <class Ws>
string WebSocketSessionT<Ws>::peerText() {
    // The overload with an error code does not throw when the peer has already gone; the address
    // is then empty.
    error_code ec;
    auto endpoint = beast::get_lowest_layer(ws_).socket().remote_endpoint(ec);
    if (ec)
        return {};
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

template <class Ws>
void WebSocketSessionT<Ws>::startClient(string host, string port, string target, bool verify) {
    asio::dispatch(ws_.get_executor(), [self = self(), host, port, target, verify]() mutable {
        (void)verify;  // TLS only
        if constexpr (tls) {
            auto& ssl = self->ws_.next_layer();
            if (!SSL_set_tlsext_host_name(ssl.native_handle(), host.c_str())) {
                return self->finish(error_code(int(ERR_get_error()), asio::error::get_ssl_category()));
            }
            // Both settings must be in place before the TLS handshake: verify_peer has the
            // certificate chain checked, and the callback compares the certificate's name with the
            // host.
            if (verify) {
                ssl.set_verify_mode(asio::ssl::verify_peer);
                ssl.set_verify_callback(asio::ssl::host_name_verification(host));
            } else {
                ssl.set_verify_mode(asio::ssl::verify_none);
            }
        }
        auto resolver = std::make_shared<asio::ip::tcp::resolver>(self->ws_.get_executor());
        // A plain pointer for closeSocket() to cancel through; the handler's shared pointer owns
        // the resolver. It is cleared first in the handler, since the resolver goes away with it.
        self->resolver_ = resolver.get();
        resolver->async_resolve(
            host, port,
            [self, resolver, host, target](error_code ec,
                                           asio::ip::tcp::resolver::results_type results) mutable {
                self->resolver_ = nullptr;
                // The lookup may have succeeded just before a close request, too late to be
                // cancelled, so the flag is tested as well and the missing error is replaced.
                if (ec || self->closeRequested_)
                    return self->finish(ec ? ec : asio::error::operation_aborted);
                auto& tcp = beast::get_lowest_layer(self->ws_);
                tcp.expires_after(kHandshakeTimeout);
                tcp.async_connect(results, [self, host, target](error_code ec, auto) mutable {
                    if (ec)
                        return self->finish(ec);
                    if constexpr (tls) {
                        self->ws_.next_layer().async_handshake(asio::ssl::stream_base::client,
                                                               [self, host, target](error_code ec) mutable {
                                                                   if (ec)
                                                                       return self->finish(ec);
                                                                   self->handshakeClient(host, target);
                                                               });
                    } else {
                        self->handshakeClient(host, target);
                    }
                });
            });
    });
}

template <class Ws>
void WebSocketSessionT<Ws>::handshakeClient(string host, string target) {
    // The WebSocket stream has timeouts of its own from here on, and the timer of the TCP stream
    // below must not run beside them.
    beast::get_lowest_layer(ws_).expires_never();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    ws_.async_handshake(host, target, [self = self(), target](error_code ec) {
        if (ec)
            return self->finish(ec);
        self->opened(target, self->peerText());
        // Also reached when opened() closed the socket instead; the read then fails and its
        // finish() has no effect.
        self->readLoop();
    });
}

template <class Ws>
void WebSocketSessionT<Ws>::startServer() {
    asio::dispatch(ws_.get_executor(), [self = self()] {
        beast::get_lowest_layer(self->ws_).expires_after(kHandshakeTimeout);
        if constexpr (tls) {
            self->ws_.next_layer().async_handshake(asio::ssl::stream_base::server, [self](error_code ec) {
                if (ec)
                    return self->finish(ec);
                self->acceptRequest();
            });
        } else {
            self->acceptRequest();
        }
    });
}

template <class Ws>
void WebSocketSessionT<Ws>::acceptRequest() {
    http::async_read(ws_.next_layer(), buffer_, request_, [self = self()](error_code ec, size_t) {
        if (ec)
            return self->finish(ec);
        if (!websocket::is_upgrade(self->request_)) {
            RTC_LOG(Warning, "WebSocket server: request without upgrade dropped");
            return self->finish(websocket::error::no_connection_upgrade);
        }
        beast::get_lowest_layer(self->ws_).expires_never();
        self->ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        self->ws_.async_accept(self->request_, [self](error_code ec) {
            if (ec)
                return self->finish(ec);
            // target() is a view into request_, so it is copied before the request is emptied.
            string target(self->request_.target());
            self->request_ = {};
            self->opened(std::move(target), self->peerText());
            self->readLoop();
        });
    });
}

// Each read starts after the previous message was delivered, so messages reach the core in order.
// The loop ends with the first error, which includes the peer's closing.
template <class Ws>
void WebSocketSessionT<Ws>::readLoop() {
    ws_.async_read(buffer_, [self = self()](error_code ec, size_t) {
        if (ec)
            return self->finish(ec);
        auto data = self->buffer_.data();
        auto* begin = static_cast<const char*>(data.data());
        if (self->ws_.got_text()) {
            self->core()->triggerMessage(string(begin, data.size()));
        } else {
            auto* bytes = reinterpret_cast<const byte*>(begin);
            self->core()->triggerMessage(binary(bytes, bytes + data.size()));
        }
        // async_read appends to the buffer, so without this the next message would start with the
        // bytes of this one.
        self->buffer_.consume(data.size());
        self->readLoop();
    });
}

// asio::buffer refers to the message without copying it, so it is popped in writeDone() and not
// here. Appending to a deque leaves its elements in place, so send() may queue more meanwhile.
template <class Ws>
void WebSocketSessionT<Ws>::writeFront() {
    auto& message = queue_.front();
    auto done = [self = self()](error_code ec, size_t) { self->writeDone(ec); };
    if (auto* text = std::get_if<string>(&message)) {
        ws_.text(true);
        ws_.async_write(asio::buffer(*text), done);
    } else {
        auto& bin = std::get<binary>(message);
        ws_.binary(true);
        ws_.async_write(asio::buffer(bin.data(), bin.size()), done);
    }
}

template <class Ws>
void WebSocketSessionT<Ws>::closeSocket() {
    if (resolver_)
        resolver_->cancel();
    error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
}

// The closing handshake needs an open connection; before that the pending step is cancelled. A
// read is usually pending during async_close, and whichever of the two completes first finishes
// the session.
template <class Ws>
void WebSocketSessionT<Ws>::closeStream() {
    if (state() != State::Open) {
        closeSocket();
        return finish(asio::error::operation_aborted);
    }
    ws_.async_close(websocket::close_code::normal, [self = self()](error_code ec) { self->finish(ec); });
}

// The member templates are defined in this source file, so a further stream type needs its own
// instantiation here.
template class WebSocketSessionT<PlainWs>;
template class WebSocketSessionT<TlsWs>;

}  // namespace rtc::impl
