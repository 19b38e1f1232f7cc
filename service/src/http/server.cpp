#include "http/server.h"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include "http/session.h"

namespace ledgrove::http {

using detail::PeerLease;
using detail::PeerSlot;
using detail::Session;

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
