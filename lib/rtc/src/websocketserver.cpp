#include "rtc/websocketserver.hpp"

#include <algorithm>
#include <future>
#include <thread>
#include <vector>

#include <boost/asio/strand.hpp>

#include "certificate.hpp"
#include "log.hpp"
#include "openssl_init.hpp"
#include "runtime.hpp"
#include "ws_session.hpp"

namespace rtc {
namespace impl {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// How long a stopping server waits for each peer to answer its closing handshake.
constexpr auto kCloseGrace = std::chrono::seconds(2);

// Accepts on a thread of its own, so that a client callback that waits cannot hold up the I/O of
// other connections.
class WebSocketServerCore : public std::enable_shared_from_this<WebSocketServerCore> {
  public:
    explicit WebSocketServerCore(const WebSocketServerConfiguration& config)
        : acceptor_(io_), maxMessageSize_(config.maxMessageSize) {
        if (config.enableTls)
            tls_ = makeTlsContext(config);
        auto address = asio::ip::make_address(config.bindAddress.value_or("0.0.0.0"));
        tcp::endpoint endpoint(address, config.port);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        boost::system::error_code ec;
        acceptor_.bind(endpoint, ec);
        if (ec)
            throw std::runtime_error("WebSocket server cannot bind port " + std::to_string(config.port) +
                                     ": " + ec.message());
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        RTC_LOG(Info, "WebSocket server listening on port %u%s", unsigned(port_), tls_ ? " (TLS)" : "");
    }

    void start() {
        accept();
        thread_ = std::thread([self = shared_from_this()] { self->io_.run(); });
    }

    void stop() {
        io_.stop();
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();  // stopped from its own client callback
            } else {
                thread_.join();
            }
        }
        // No accept handler runs any more (or this is the one running): the port is closed now.
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        closeSessions();
    }

    uint16_t port() const { return port_; }
    void onClient(std::function<void(shared_ptr<WebSocket>)> cb) {
        std::lock_guard<std::mutex> lock(mutex_);
        client_ = std::move(cb);
    }

  private:
    static std::shared_ptr<asio::ssl::context> makeTlsContext(const WebSocketServerConfiguration& config) {
        initOpenSsl();
        auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
        ctx->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3);
        if (config.certificatePemFile && config.keyPemFile) {
            if (config.keyPemPass) {
                ctx->set_password_callback([pass = *config.keyPemPass](size_t, auto) { return pass; });
            }
            ctx->use_certificate_chain_file(*config.certificatePemFile);
            ctx->use_private_key_file(*config.keyPemFile, asio::ssl::context::pem);
        } else {
            auto cert = Certificate::selfSigned();
            if (SSL_CTX_use_certificate(ctx->native_handle(), cert->x509()) != 1 ||
                SSL_CTX_use_PrivateKey(ctx->native_handle(), cert->key()) != 1) {
                throw std::runtime_error("TLS certificate setup failed");
            }
        }
        return ctx;
    }

    void accept() {
        acceptor_.async_accept(
            asio::make_strand(ioContext()), [this](boost::system::error_code ec, tcp::socket socket) {
                if (ec == asio::error::operation_aborted || !acceptor_.is_open())
                    return;
                if (ec) {
                    RTC_LOG(Warning, "WebSocket server accept failed: %s", ec.message().c_str());
                } else {
                    serve(std::move(socket));
                }
                accept();
            });
    }

    void serve(tcp::socket socket) {
        if (tls_) {
            serveAs<TlsWs>(tls_, std::move(socket), *tls_);
        } else {
            serveAs<PlainWs>(nullptr, std::move(socket));
        }
    }

    // The client callback has the connection before it starts, so that the callbacks it sets see
    // every event, and a connection that fails at once still drops them when it closes.
    template <class Ws, class... Args>
    void serveAs(Args&&... args) {
        auto session = std::make_shared<WebSocketSessionT<Ws>>(std::forward<Args>(args)...);
        session->limitMessageSize(maxMessageSize_);
        std::function<void(shared_ptr<WebSocket>)> cb;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            cb = client_;
            sessions_.erase(std::remove_if(sessions_.begin(), sessions_.end(),
                                           [](const auto& weak) { return weak.expired(); }),
                            sessions_.end());
            sessions_.push_back(session);
        }
        if (!cb)
            return session->close();  // nobody takes it
        try {
            cb(std::make_shared<WebSocket>(session));
        } catch (const std::exception& e) {
            RTC_LOG(Error, "WebSocket server client callback raised: %s", e.what());
        }
        session->startServer();
    }

    // Every connection ends with the server: a closing handshake, then the socket closed for a
    // peer that does not answer in time. Unless stopped from a callback, the connections' close
    // callbacks have run when this returns, which drops the callbacks and whatever they hold.
    void closeSessions() {
        std::vector<shared_ptr<WebSocketSession>> live;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& weak : sessions_) {
                if (auto session = weak.lock())
                    live.push_back(std::move(session));
            }
            sessions_.clear();
        }
        for (auto& session : live)
            session->close();
        auto deadline = Clock::now() + kCloseGrace;
        for (auto& session : live) {
            if (!session->waitFinished(deadline))
                session->abort();
        }
        deadline = Clock::now() + kCloseGrace;
        for (auto& session : live) {
            if (!session->waitFinished(deadline))
                RTC_LOG(Warning, "WebSocket server: a connection did not end on stop");
        }
        std::promise<void> delivered;  // after the close events, unless the process is exiting
        if (!onCallbackThread() && postCallback([&delivered] { delivered.set_value(); }))
            delivered.get_future().wait();
    }

    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::shared_ptr<asio::ssl::context> tls_;
    uint16_t port_ = 0;
    optional<size_t> maxMessageSize_;
    std::thread thread_;
    std::mutex mutex_;
    std::function<void(shared_ptr<WebSocket>)> client_;
    std::vector<std::weak_ptr<WebSocketSession>> sessions_;  // every connection accepted
};

}  // namespace impl

WebSocketServer::WebSocketServer() : WebSocketServer(Configuration()) {}

WebSocketServer::WebSocketServer(Configuration config)
    : core_(std::make_shared<impl::WebSocketServerCore>(config)) {
    core_->start();
}

WebSocketServer::~WebSocketServer() {
    stop();
}

void WebSocketServer::stop() {
    core_->stop();
}
uint16_t WebSocketServer::port() const {
    return core_->port();
}
void WebSocketServer::onClient(std::function<void(shared_ptr<WebSocket>)> callback) {
    core_->onClient(std::move(callback));
}

}  // namespace rtc
