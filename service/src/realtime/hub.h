#pragma once
// The realtime endpoint's sockets: WebSocket over the service's TLS, one Protocol per
// socket, and the fan-out of each new row to every socket whose subscriptions it
// concerns. Rows reach a socket on the one event loop it runs on, so a socket is never run by two
// threads at once.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/server.h"
#include "realtime/protocol.h"

namespace ledgrove::svc::realtime {

class Connection;

// Signed-in sockets a user holds open; a seat is given back when its holder lets it go.
class UserSeats {
 public:
  explicit UserSeats(std::size_t perUser) : perUser_(perUser) {}
  // Null when the user holds every seat already.
  static http::ConnectionLease take(const std::shared_ptr<UserSeats>& seats, const std::string& user);

 private:
  std::size_t perUser_;
  std::mutex mutex_;
  std::map<std::string, std::size_t> held_;
};

// Sockets one signed-in user may hold open: a desk in a few windows, with room to spare.
inline constexpr std::size_t kMaxSocketsPerUser = 16;
inline constexpr const char* kTooManySockets = "Too many live update connections are open for this user.";

class Hub {
 public:
  explicit Hub(ProtocolContext context) : context_(std::move(context)) {}
  // Takes over an upgraded request (http::Handlers::upgrade). The lease (the address's
  // share) is held until the socket signs in; from then on it holds one of its user's seats.
  void accept(std::shared_ptr<http::TlsTransport> stream, http::Request&& upgrade, http::ConnectionLease lease);
  void publish(const std::string& model, const std::string& tenant, const Json& row, const DeskAudience& audience);

 private:
  ProtocolContext context_;
  std::shared_ptr<UserSeats> seats_ = std::make_shared<UserSeats>(kMaxSocketsPerUser);
  std::mutex mutex_;
  std::vector<std::weak_ptr<Connection>> connections_;
};

}  // namespace ledgrove::svc::realtime
