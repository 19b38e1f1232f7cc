#include "http/server.h"

#include "http/tls_transport.h"

#include <algorithm>
#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace ledgrove::http {

namespace bhttp = beast::http;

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

// Each address's connections: those past TLS count toward its cap; those still in their
// handshake are bounded apart, the oldest making room for a new one, so sockets that
// never speak cannot keep a client of the same address out. Outside the unnamed namespace,
// as the server's state holds one.
class PeerGate {
 public:
  PeerGate(std::size_t maxOpen, std::size_t maxHandshaking) : maxOpen_(maxOpen), maxHandshaking_(maxHandshaking) {}

  // A connection starting its handshake; held until the handshake ends. `stop` may run on
  // any thread, when newer connections of the address push this one out.
  PeerSlot handshaking(const std::string& address, std::function<void()> stop) {
    std::function<void()> pushedOut;
    std::uint64_t ticket = 0;
    {
      std::lock_guard lock(mutex_);
      Peer& peer = peers_[address];
      if (peer.handshaking.size() >= maxHandshaking_) {
        pushedOut = std::move(peer.handshaking.begin()->second);
        peer.handshaking.erase(peer.handshaking.begin());
      }
      ticket = next_++;
      peer.handshaking.emplace(ticket, std::move(stop));
    }
    if (pushedOut) pushedOut();
    return std::make_shared<PeerLease>([this, address, ticket] {
      std::lock_guard lock(mutex_);
      if (auto it = peers_.find(address); it != peers_.end()) {
        it->second.handshaking.erase(ticket);
        tidy(it);
      }
    });
  }

  // A slot for a connection that finished TLS, or null when the address holds its share.
  PeerSlot admit(const std::string& address) {
    std::lock_guard lock(mutex_);
    Peer& peer = peers_[address];
    if (peer.open >= maxOpen_) return nullptr;
    ++peer.open;
    return std::make_shared<PeerLease>([this, address] {
      std::lock_guard lock(mutex_);
      if (auto it = peers_.find(address); it != peers_.end()) {
        --it->second.open;
        tidy(it);
      }
    });
  }

 private:
  struct Peer {
    std::size_t open = 0;
    std::map<std::uint64_t, std::function<void()>> handshaking;  // oldest first
  };
  void tidy(std::map<std::string, Peer>::iterator it) {
    if (it->second.open == 0 && it->second.handshaking.empty()) peers_.erase(it);
  }

  std::size_t maxOpen_, maxHandshaking_;
  std::mutex mutex_;
  std::map<std::string, Peer> peers_;
  std::uint64_t next_ = 0;
};

namespace {

// An answer's header as Beast's serializer writes it: the status line, each field, a blank line.
// Written here, every answer goes out as plain buffers through one write operation.
std::string headText(const bhttp::response_header<>& head) {
  const unsigned v = head.version(), code = head.result_int();
  std::string out;
  out.reserve(256);
  out += "HTTP/";
  out += char('0' + v / 10);
  out += '.';
  out += char('0' + v % 10);
  out += ' ';
  out += char('0' + code / 100);
  out += char('0' + code / 10 % 10);
  out += char('0' + code % 10);
  out += ' ';
  out += head.reason();
  out += "\r\n";
  for (const auto& field : head) {
    out += field.name_string();
    out += ": ";
    out += field.value();
    out += "\r\n";
  }
  out += "\r\n";
  return out;
}

// Every asynchronous step resumes through a member function of one of two signatures, so
// the composed HTTP operations are instantiated once per signature, not once per step.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket&& socket, ssl::context& ctx, const Handlers& handlers, const ServerConfig& config, PeerGate& gate,
          std::string address)
      : transport_(std::move(socket), ctx), handlers_(handlers), config_(config), gate_(gate), address_(std::move(address)) {}

  void run() {
    std::weak_ptr<Session> weak = weak_from_this();
    handshakeSlot_ = gate_.handshaking(address_, [weak, loop = transport_.get_executor()] {
      net::post(loop, [weak] {
        if (auto self = weak.lock()) self->pushedOut();
      });
    });
    net::dispatch(transport_.get_executor(), beast::bind_front_handler(&Session::handshake, shared_from_this()));
  }

 private:
  using Step = void (Session::*)(beast::error_code, std::size_t);
  using Done = void (Session::*)(beast::error_code);
  auto next(Step step) { return beast::bind_front_handler(step, shared_from_this()); }
  auto next(Done step) { return beast::bind_front_handler(step, shared_from_this()); }
  beast::tcp_stream& socket() { return transport_.socket(); }
  // the one write operation: a header and a body, or a chunk of a file
  void write(std::array<net::const_buffer, 2> buffers, Step then) { net::async_write(transport_, buffers, next(then)); }

  void handshake() {
    socket().expires_after(config_.handshakeTimeout);
    transport_.handshake(next(&Session::onHandshake));
  }

  // Newer connections of the address took this one's place while it was still silent.
  void pushedOut() {
    if (!handshakeSlot_) return;  // its handshake finished meanwhile
    socket().close();
  }

  void onHandshake(beast::error_code ec) {
    handshakeSlot_.reset();
    if (ec) return;  // a client that cannot finish TLS gets nothing more
    slot_ = gate_.admit(address_);
    if (!slot_) return close();  // the address holds its share already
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
    socket().expires_after(served_ ? std::chrono::seconds(60) : config_.firstRequestTimeout);
    bhttp::async_read_header(transport_, buffer_, *parser_, next(&Session::onHeader));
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
    served_ = true;
    if (handlers_.routeBody) {
      BodyRoute route = handlers_.routeBody(parser_->get());
      if (auto* refused = std::get_if<Response>(&route)) return send(std::move(*refused), false, true);
      if (auto* file = std::get_if<FileBody>(&route)) return readToFile(std::move(*file));
    }
    if (auto length = parser_->content_length(); length && *length > config_.maxBodyBytes)
      return send(handlers_.readFailure(413, "request body is too large"), false, true);
    parser_->body_limit(config_.maxBodyBytes);
    bhttp::async_read(transport_, buffer_, *parser_, next(&Session::onRead));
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
    socket().expires_after(std::chrono::minutes(30));
    bhttp::async_read(transport_, buffer_, *fileParser_, next(&Session::onFileRead));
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
        socket().expires_never();
        // the socket keeps its place in the address's share for as long as it stays open
        return handlers_.upgrade(std::make_shared<TlsTransport>(std::move(transport_)), std::move(req), slot_);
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
    fileResponse_.emplace(std::piecewise_construct, std::make_tuple(std::move(body)),
                          std::make_tuple(reply.head.result(), reply.head.version()));
    for (const auto& field : reply.head) fileResponse_->set(field.name_string(), field.value());
    fileResponse_->keep_alive(keepAlive);
    fileResponse_->prepare_payload();
    keepAlive_ = keepAlive;
    drain_ = false;
    head_ = headText(fileResponse_->base());
    fileLeft_ = fileResponse_->body().size();
    chunk_.resize(std::min<std::uint64_t>(fileLeft_, 64 * 1024));
    socket().expires_after(std::chrono::minutes(30));
    write({net::buffer(head_), net::const_buffer()}, &Session::onFileChunk);
  }

  void onFileChunk(beast::error_code ec, std::size_t) {
    if (ec || fileLeft_ == 0) return onWritten(ec, 0);
    const std::size_t got =
        fileResponse_->body().file().read(chunk_.data(), std::min<std::uint64_t>(fileLeft_, chunk_.size()), ec);
    if (!ec && got == 0) ec = net::error::eof;  // the file shrank under us
    if (ec) return onWritten(ec, 0);
    fileLeft_ -= got;
    write({net::const_buffer(chunk_.data(), got), net::const_buffer()}, &Session::onFileChunk);
  }

  // The peer address travels as a header only the server writes (sign-in limits use it).
  void stampPeer(Request& req) {
    req.erase(kPeerHeader);
    beast::error_code ec;
    auto peer = socket().socket().remote_endpoint(ec);
    if (!ec) req.set(kPeerHeader, peer.address().to_string());
  }

  // `drain`: the client may still be sending a body we refused; reading it off before
  // closing lets the answer arrive instead of a connection reset.
  void send(Response&& res, bool keepAlive, bool drain = false) {
    res.keep_alive(keepAlive);
    if (!res.has_content_length()) res.prepare_payload();  // HEAD answers carry the length already
    response_.emplace(std::move(res));
    keepAlive_ = keepAlive;
    drain_ = drain;
    head_ = headText(response_->base());
    write({net::buffer(head_), net::buffer(response_->body())}, &Session::onWritten);
  }

  void onWritten(beast::error_code ec, std::size_t) {
    response_.reset();
    fileResponse_.reset();
    if (!ec && drain_) {
      socket().expires_after(std::chrono::seconds(10));
      discarded_ = 0;
      return discard();
    }
    if (ec || !keepAlive_) return close();
    read();
  }

  void discard() {
    if (discarded_ > (64u << 20)) return close();
    transport_.async_read_some(net::buffer(scratch_), next(&Session::onDiscarded));
  }

  void onDiscarded(beast::error_code ec, std::size_t n) {
    if (ec) return close();
    discarded_ += n;
    discard();
  }

  void close() {
    socket().expires_after(std::chrono::seconds(5));
    transport_.shutdown(next(&Session::onShutdown));
  }

  void onShutdown(beast::error_code) { socket().close(); }

  TlsTransport transport_;
  beast::flat_buffer buffer_;
  std::array<char, 16384> scratch_{};
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::optional<bhttp::request_parser<bhttp::file_body>> fileParser_;
  std::optional<FileBody> fileBody_;
  // the answer being written and what follows it
  std::optional<Response> response_;
  std::optional<bhttp::response<bhttp::file_body>> fileResponse_;
  std::string head_;
  std::vector<char> chunk_;
  std::uint64_t fileLeft_ = 0;
  bool keepAlive_ = false;
  bool drain_ = false;
  bool served_ = false;  // a request has come on this connection
  std::size_t discarded_ = 0;
  const Handlers& handlers_;
  const ServerConfig& config_;
  PeerGate& gate_;
  const std::string address_;
  PeerSlot handshakeSlot_;
  PeerSlot slot_;
};

}  // namespace

struct Server::Impl {
  Impl(ServerConfig c, Handlers h) : config(std::move(c)), handlers(std::move(h)) {
    for (unsigned i = 0; i < std::max(1u, config.threads); ++i) {
      loops.push_back(std::make_unique<net::io_context>(1));
      keepRunning.push_back(net::make_work_guard(*loops.back()));
    }
    acceptor.emplace(*loops.front());
    signals.emplace(*loops.front(), SIGINT, SIGTERM);
    backoff.emplace(*loops.front());
  }

  ServerConfig config;
  Handlers handlers;
  // before the event loops: connections they still hold at their destruction give their slots back here
  PeerGate gate{config.maxConnectionsPerPeer, config.maxHandshakesPerPeer};
  ssl::context ctx{ssl::context::tls_server};
  // One event loop a thread, and a connection stays on the one it was given: a request's
  // steps run without a lock and without waking another thread.
  std::vector<std::unique_ptr<net::io_context>> loops;
  std::vector<net::executor_work_guard<net::io_context::executor_type>> keepRunning;
  std::size_t nextLoop = 0;
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::signal_set> signals;
  std::optional<net::steady_timer> backoff;
  std::chrono::milliseconds pause{0};

  void accept() {
    net::any_io_executor loop = loops[nextLoop++ % loops.size()]->get_executor();
    acceptor->async_accept(loop, [this](beast::error_code ec, tcp::socket socket) {
      if (ec == net::error::operation_aborted) return;
      if (ec) {
        // out of descriptors, say: waiting lets connections close, where retrying at once only spins
        pause = std::clamp(pause * 2, std::chrono::milliseconds(10), std::chrono::milliseconds(1000));
        backoff->expires_after(pause);
        backoff->async_wait([this](beast::error_code e) {
          if (!e) accept();
        });
        return;
      }
      pause = std::chrono::milliseconds(0);
      // answers go out as written: without this a reply past the first few segments waits for
      // the peer's delayed acknowledgement (tens of milliseconds a reply)
      beast::error_code noDelayError;
      socket.set_option(tcp::no_delay(true), noDelayError);
      beast::error_code peerError;
      auto peer = socket.remote_endpoint(peerError);
      // a socket already gone is dropped (it goes with this scope)
      if (!peerError)
        std::make_shared<Session>(std::move(socket), ctx, handlers, config, gate, peer.address().to_string())->run();
      accept();
    });
  }
};

Server::Server(ServerConfig config, Handlers handlers) : impl_(std::make_unique<Impl>(std::move(config), std::move(handlers))) {
  auto& ctx = impl_->ctx;
  ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                  ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  ctx.use_certificate_chain_file(impl_->config.certFile);
  ctx.use_private_key_file(impl_->config.keyFile, ssl::context::pem);
}

Server::~Server() = default;

unsigned short Server::listen() {
  auto& a = *impl_->acceptor;
  tcp::endpoint ep(net::ip::make_address(impl_->config.host), impl_->config.port);
  a.open(ep.protocol());
  a.set_option(net::socket_base::reuse_address(true));
  a.bind(ep);
  a.listen(net::socket_base::max_listen_connections);
  return a.local_endpoint().port();
}

namespace {

// A fault that escapes a handler ends only the connection whose step threw (its session
// goes with the unwound handler); the loop logs it and goes on serving the others.
void runServing(net::io_context& loop) {
  for (;;) {
    try {
      loop.run();
      return;
    } catch (const std::exception& e) {
      std::cerr << "ledgrove-service: a connection failed: " << e.what() << "\n";
    } catch (...) {
      std::cerr << "ledgrove-service: a connection failed\n";
    }
  }
}

}  // namespace

void Server::run() {
  impl_->signals->async_wait([this](beast::error_code, int) { stop(); });
  impl_->accept();
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < impl_->loops.size(); ++i)
    threads.emplace_back([loop = impl_->loops[i].get()] { runServing(*loop); });
  runServing(*impl_->loops.front());
  for (auto& t : threads) t.join();
}

void Server::stop() {
  net::post(*impl_->loops.front(), [this] {
    beast::error_code ec;
    impl_->acceptor->close(ec);
    impl_->backoff->cancel();
    impl_->signals->cancel();
    for (auto& loop : impl_->loops) loop->stop();
  });
}

}  // namespace ledgrove::http
