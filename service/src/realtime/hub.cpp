#include "realtime/hub.h"

#include "realtime/connection.h"

namespace ledgrove::svc::realtime {

namespace {
constexpr std::size_t kMaxUnsignedSockets = 64;
}  // namespace

void Hub::accept(http::TlsStream&& stream, http::Request&& upgrade) {
  Json headers = connectionHeaders(std::string(upgrade[beast::http::field::sec_websocket_protocol]),
                                   std::string(upgrade.target()));
  auto connection = std::make_shared<Connection>(std::move(stream), context_, std::move(headers));
  {
    std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    std::size_t waiting = 0;
    for (auto& c : connections_)
      if (auto p = c.lock(); p && !p->signedIn()) ++waiting;
    // sockets that have not signed in are few and short-lived; past the cap a new one is dropped
    if (waiting >= kMaxUnsignedSockets) return;
    connections_.push_back(connection);
  }
  connection->run(std::move(upgrade));
}

void Hub::publish(const std::string& model, const std::string& tenant, const Json& row, const DeskAudience& audience) {
  std::vector<std::shared_ptr<Connection>> live;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(connections_, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
    for (auto& c : connections_)
      if (auto p = c.lock()) live.push_back(std::move(p));
  }
  for (auto& c : live) c->offer(model, tenant, row, audience);
}

std::size_t Hub::openConnections() {
  std::lock_guard lock(mutex_);
  std::erase_if(connections_, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
  return connections_.size();
}

}  // namespace ledgrove::svc::realtime
