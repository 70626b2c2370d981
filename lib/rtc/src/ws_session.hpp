// One WebSocket connection on Boost.Beast, client or server side, plain or TLS.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "channel_core.hpp"
#include "rtc/websocket.hpp"

namespace rtc::impl {

// Connection state and what does not depend on the stream type.
class WebSocketSession : public std::enable_shared_from_this<WebSocketSession> {
  public:
    using State = WebSocket::State;
    WebSocketSession();
    virtual ~WebSocketSession() = default;

    const shared_ptr<ChannelCore>& core() const { return core_; }
    void adoptCore(shared_ptr<ChannelCore> core) { core_ = std::move(core); }  // before start only
    State state() const { return state_.load(); }
    optional<string> path() const;
    optional<string> remoteAddress() const;

    bool send(message_variant message);
    void close();
    // Ends the connection without a closing handshake: every pending operation ends at once.
    void abort();
    // Until the connection has ended and its close event is queued; false when the deadline passed.
    bool waitFinished(std::chrono::steady_clock::time_point deadline);

  protected:
    virtual boost::asio::any_io_executor executor() = 0;
    virtual void writeFront() = 0;   // writes queue_.front(), then calls writeDone
    virtual void closeStream() = 0;  // a close handshake, or cancelling when not open
    virtual void closeSocket() = 0;  // cancels what is pending and closes the socket
    void writeDone(const boost::system::error_code& ec);
    void opened(string path, string remote);
    void finish(const boost::system::error_code& ec);

    std::deque<message_variant> queue_;  // only touched on the executor
    bool closeRequested_ = false;        // likewise

  private:
    shared_ptr<ChannelCore> core_;
    std::atomic<State> state_{State::Connecting};
    mutable std::mutex infoMutex_;
    optional<string> path_, remote_;
    bool finished_ = false;  // under infoMutex_
    std::condition_variable finishedCv_;
};

template <class Ws>
class WebSocketSessionT final : public WebSocketSession {
  public:
    static constexpr bool tls = !std::is_same_v<typename Ws::next_layer_type, boost::beast::tcp_stream>;

    template <class... Args>
    explicit WebSocketSessionT(std::shared_ptr<boost::asio::ssl::context> ctx, Args&&... args)
        : ctx_(std::move(ctx)), ws_(std::forward<Args>(args)...) {}

    // Before start: the largest message read (unset: the WebSocket layer's own limit).
    void limitMessageSize(optional<size_t> max) {
        if (max)
            ws_.read_message_max(*max);
    }
    void startClient(string host, string port, string target, bool verify);
    void startServer();

  private:
    boost::asio::any_io_executor executor() override { return ws_.get_executor(); }
    void writeFront() override;
    void closeStream() override;
    void closeSocket() override;
    auto self() { return std::static_pointer_cast<WebSocketSessionT>(shared_from_this()); }
    void handshakeClient(string host, string target);
    void acceptRequest();
    void readLoop();
    string peerText();

    std::shared_ptr<boost::asio::ssl::context> ctx_;  // before ws_: the stream refers to it
    Ws ws_;
    boost::asio::ip::tcp::resolver* resolver_ = nullptr;
    boost::beast::flat_buffer buffer_;
    boost::beast::http::request<boost::beast::http::string_body> request_;
};

using PlainWs = boost::beast::websocket::stream<boost::beast::tcp_stream>;
using TlsWs = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

}  // namespace rtc::impl
