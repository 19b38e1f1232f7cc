#include "http/server.h"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/websocket.hpp>
#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

namespace ledgrove::http {

namespace bhttp = beast::http;

namespace {

// One peer's share of the connections, given back when the connection ends.
class PeerLease {
 public:
  explicit PeerLease(std::function<void()> release) : release_(std::move(release)) {}
  PeerLease(const PeerLease&) = delete;
  PeerLease& operator=(const PeerLease&) = delete;
  ~PeerLease() { release_(); }

 private:
  std::function<void()> release_;
};
using PeerSlot = std::shared_ptr<PeerLease>;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, ssl::context& ctx, const Handlers& handlers, std::size_t maxBody, PeerSlot slot)
      : stream_(std::move(socket), ctx), handlers_(handlers), maxBody_(maxBody), slot_(std::move(slot)) {}

  void run() { net::dispatch(stream_.get_executor(), beast::bind_front_handler(&Session::handshake, shared_from_this())); }

 private:
  void handshake() {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(15));
    stream_.async_handshake(ssl::stream_base::server,
                            beast::bind_front_handler(&Session::onHandshake, shared_from_this()));
  }

  void onHandshake(beast::error_code ec) {
    if (ec) return;  // a client that cannot finish TLS gets nothing more
    read();
  }

  // The header comes first, so that an upload can be refused or sent to a file before
  // its body is read; the body limit is applied once the route is known.
  void read() {
    parser_.emplace();
    fileParser_.reset();
    fileBody_.reset();
    parser_->body_limit(boost::none);
    parser_->header_limit(32 * 1024);
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(60));
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             beast::bind_front_handler(&Session::onHeader, shared_from_this()));
  }

  bool readFailed(beast::error_code ec) {
    if (!ec) return false;
    if (ec == bhttp::error::end_of_stream || ec == net::error::eof || ec == beast::error::timeout) {
      close();
    } else if (ec == bhttp::error::body_limit) {
      send(handlers_.readFailure(413, "request body is too large"), false, true);
    } else if (ec == bhttp::error::header_limit) {
      send(handlers_.readFailure(431, "request headers are too large"), false);
    } else if (ec.category() == beast::http::make_error_code(bhttp::error::bad_target).category()) {
      send(handlers_.readFailure(400, "malformed request"), false);
    } else {
      close();
    }
    return true;
  }

  void onHeader(beast::error_code ec, std::size_t) {
    if (readFailed(ec)) return;
    if (handlers_.routeBody) {
      BodyRoute route = handlers_.routeBody(parser_->get());
      if (auto* refused = std::get_if<Response>(&route)) return send(std::move(*refused), false, true);
      if (auto* file = std::get_if<FileBody>(&route)) return readToFile(std::move(*file));
    }
    if (auto length = parser_->content_length(); length && *length > maxBody_)
      return send(handlers_.readFailure(413, "request body is too large"), false, true);
    parser_->body_limit(maxBody_);
    bhttp::async_read(stream_, buffer_, *parser_, beast::bind_front_handler(&Session::onRead, shared_from_this()));
  }

  void readToFile(FileBody body) {
    fileBody_.emplace(std::move(body));
    fileParser_.emplace(std::move(*parser_));
    parser_.reset();
    beast::error_code ec;
    fileParser_->get().body().open(fileBody_->path.c_str(), beast::file_mode::write_new, ec);
    if (ec) {
      Request header{fileParser_->get().base()};
      fileBody_->finish(header, false);
      return send(handlers_.readFailure(500, "upload could not be stored"), false, true);
    }
    fileParser_->body_limit(fileBody_->limit);
    // a large file over a slow link takes a while; the limit still bounds it
    beast::get_lowest_layer(stream_).expires_after(std::chrono::minutes(30));
    bhttp::async_read(stream_, buffer_, *fileParser_,
                      beast::bind_front_handler(&Session::onFileRead, shared_from_this()));
  }

  void onFileRead(beast::error_code ec, std::size_t) {
    fileParser_->get().body().close();
    Request header{fileParser_->get().base()};
    FileBody body = std::move(*fileBody_);
    fileBody_.reset();
    if (ec) {
      body.finish(header, false);
      readFailed(ec);
      return;
    }
    Response res = body.finish(header, true);
    send(std::move(res), header.keep_alive());
  }

  void onRead(beast::error_code ec, std::size_t) {
    if (readFailed(ec)) return;
    Request req = parser_->release();
    if (beast::websocket::is_upgrade(req) && handlers_.isUpgradePath && handlers_.isUpgradePath(req)) {
      if (handlers_.upgrade) {
        beast::get_lowest_layer(stream_).expires_never();
        return handlers_.upgrade(std::move(stream_), std::move(req));
      }
      Response res = handlers_.readFailure(501, "realtime subscriptions are not served yet");
      return send(std::move(res), false);
    }
    stampPeer(req);
    Reply reply = handlers_.request(req);
    if (auto* file = std::get_if<FileReply>(&reply)) return sendFile(std::move(*file), req.keep_alive());
    send(std::move(std::get<Response>(reply)), req.keep_alive());
  }

  // The body goes out in chunks as the socket takes them, so a large download costs a buffer, not its size.
  void sendFile(FileReply&& reply, bool keepAlive) {
    beast::error_code ec;
    bhttp::file_body::value_type body;
    body.open(reply.file.c_str(), beast::file_mode::scan, ec);
    if (ec) return send(handlers_.readFailure(500, "the stored object could not be read"), false);
    auto res = std::make_shared<bhttp::response<bhttp::file_body>>(
        std::piecewise_construct, std::make_tuple(std::move(body)),
        std::make_tuple(reply.head.result(), reply.head.version()));
    for (const auto& field : reply.head) res->set(field.name_string(), field.value());
    res->keep_alive(keepAlive);
    res->prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(std::chrono::minutes(30));
    bhttp::async_write(stream_, *res, [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
      if (ec || !keepAlive) return self->close();
      self->read();
    });
  }

  // The peer address travels as a header only the server writes (sign-in limits use it).
  void stampPeer(Request& req) {
    req.erase(kPeerHeader);
    beast::error_code ec;
    auto peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
    if (!ec) req.set(kPeerHeader, peer.address().to_string());
  }

  // `drain`: the client may still be sending a body we refused; reading it off before
  // closing lets the answer arrive instead of a connection reset.
  void send(Response&& res, bool keepAlive, bool drain = false) {
    res.keep_alive(keepAlive);
    if (!res.has_content_length()) res.prepare_payload();  // HEAD answers carry the length already
    auto sp = std::make_shared<Response>(std::move(res));
    bhttp::async_write(stream_, *sp, [self = shared_from_this(), sp, keepAlive, drain](beast::error_code ec, std::size_t) {
      if (!ec && drain) {
        beast::get_lowest_layer(self->stream_).expires_after(std::chrono::seconds(10));
        return self->discard(0);
      }
      if (ec || !keepAlive) return self->close();
      self->read();
    });
  }

  void discard(std::size_t total) {
    if (total > (64u << 20)) return close();
    stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this(), total](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->discard(total + n);
    });
  }

  void close() {
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) {
      beast::get_lowest_layer(self->stream_).close();
    });
  }

  TlsStream stream_;
  beast::flat_buffer buffer_;
  std::array<char, 16384> scratch_{};
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::request_parser<bhttp::file_body>> fileParser_;
  std::optional<FileBody> fileBody_;
  const Handlers& handlers_;
  std::size_t maxBody_;
  PeerSlot slot_;
};

}  // namespace

struct Server::Impl {
  // before the io_context: connections it still holds at its destruction give their slots back here
  std::mutex peersMutex;
  std::map<std::string, std::size_t> peers;  // open connections per remote address
  ServerConfig config;
  Handlers handlers;
  net::io_context ioc;
  ssl::context ctx{ssl::context::tls_server};
  tcp::acceptor acceptor{ioc};
  net::signal_set signals{ioc, SIGINT, SIGTERM};
  net::steady_timer backoff{ioc};
  std::chrono::milliseconds pause{0};

  // A slot for the socket's peer, or null when the peer already holds its share.
  PeerSlot admit(const tcp::socket& socket) {
    beast::error_code ec;
    auto peer = socket.remote_endpoint(ec);
    if (ec) return nullptr;
    std::string address = peer.address().to_string();
    std::lock_guard lock(peersMutex);
    std::size_t& open = peers[address];
    if (open >= config.maxConnectionsPerPeer) return nullptr;
    ++open;
    return std::make_shared<PeerLease>([this, address] {
      std::lock_guard lock(peersMutex);
      if (auto it = peers.find(address); it != peers.end() && --it->second == 0) peers.erase(it);
    });
  }

  void accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        // out of descriptors, say: waiting lets connections close, where retrying at once only spins
        pause = std::clamp(pause * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
        backoff.expires_after(pause);
        backoff.async_wait([this](beast::error_code e) {
          if (!e) accept();
        });
        return;
      }
      pause = std::chrono::milliseconds(0);
      // a peer past its share is closed at once (the socket goes with this scope)
      if (PeerSlot slot = admit(socket))
        std::make_shared<Session>(std::move(socket), ctx, handlers, config.maxBodyBytes, std::move(slot))->run();
      accept();
    });
  }
};

Server::Server(ServerConfig config, Handlers handlers) : impl_(std::make_unique<Impl>()) {
  impl_->config = std::move(config);
  impl_->handlers = std::move(handlers);
  auto& ctx = impl_->ctx;
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                  ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  ctx.use_certificate_chain_file(impl_->config.certFile);
  ctx.use_private_key_file(impl_->config.keyFile, ssl::context::pem);
}

Server::~Server() = default;

unsigned short Server::listen() {
  auto& a = impl_->acceptor;
  tcp::endpoint ep(net::ip::make_address(impl_->config.host), impl_->config.port);
  a.open(ep.protocol());
  a.set_option(net::socket_base::reuse_address(true));
  a.bind(ep);
  a.listen(net::socket_base::max_listen_connections);
  return a.local_endpoint().port();
}

void Server::run() {
  impl_->signals.async_wait([this](beast::error_code, int) { stop(); });
  impl_->accept();
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < impl_->config.threads; ++i) threads.emplace_back([this] { impl_->ioc.run(); });
  impl_->ioc.run();
  for (auto& t : threads) t.join();
}

void Server::stop() {
  net::post(impl_->ioc, [this] {
    beast::error_code ec;
    impl_->acceptor.close(ec);
    impl_->backoff.cancel();
    impl_->signals.cancel();
    impl_->ioc.stop();
  });
}

}  // namespace ledgrove::http
