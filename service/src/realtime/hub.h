#pragma once
// The realtime endpoint's sockets: WebSocket over the service's TLS, one Protocol per
// socket, and the fan-out of each new row to every socket whose subscriptions it
// concerns. Rows reach a socket on the one event loop it runs on, so a socket is never run by two
// threads at once.
#include <memory>
#include <mutex>
#include <vector>

#include "http/server.h"
#include "realtime/protocol.h"

namespace ledgrove::svc::realtime {

class Connection;

class Hub {
 public:
  explicit Hub(ProtocolContext context) : context_(std::move(context)) {}
  // Takes over an upgraded request (http::Handlers::upgrade); the lease is held while the socket is open.
  void accept(std::shared_ptr<http::TlsTransport> stream, http::Request&& upgrade, http::ConnectionLease lease);
  void publish(const std::string& model, const std::string& tenant, const Json& row, const DeskAudience& audience);
  std::size_t openConnections();

 private:
  ProtocolContext context_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<Connection>> connections_;
};

}  // namespace ledgrove::svc::realtime
