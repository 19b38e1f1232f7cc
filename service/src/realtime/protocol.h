#pragma once
// The realtime socket's message set, as the data client speaks it over the
// "graphql-ws" subprotocol: connection_init / connection_ack (with the keep-alive
// timeout), ka, start / start_ack, data, error, stop / complete, and
// connection_error for a connection whose token was refused. One Protocol per socket;
// it is not thread-safe (its socket's strand runs it).
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/token.h"
#include "domain/desk_events.h"
#include "ops/wing_resolvers.h"

namespace ledgrove::svc::realtime {

using Json = nlohmann::json;

// Checks the `Authorization` / `x-api-key` header set as the data service checks a
// request's headers (chooseCredential), ended sessions included.
using Authorizer = std::function<TokenCheck(const Json& authorization)>;

struct ProtocolContext {
  const gql::Schema& schema;
  gql::Services services;
  Authorizer authorize;
};

inline constexpr std::int64_t kConnectionTimeoutMs = 300000;
// A socket that has not sent connection_init by then is closed.
inline constexpr std::int64_t kConnectionInitWaitMs = 10000;
inline constexpr const char* kSignInForRealtime = "Live updates need a signed-in user.";

// The `Authorization`/`x-api-key` header set a socket was opened with, from the
// `header-<base64url>` subprotocol or the `header` query parameter; empty when neither.
Json connectionHeaders(std::string_view subprotocols, std::string_view target);

class Protocol {
 public:
  Protocol(const ProtocolContext& context, Json connectHeaders);

  struct Reply {
    std::vector<std::string> messages;
    bool close = false;
  };
  Reply onMessage(std::string_view text);
  // Data messages for the socket's subscriptions that a new row of `model` concerns.
  std::vector<std::string> deliver(const std::string& model, const std::string& tenant, const Json& row,
                                   const DeskAudience& audience);
  static std::string keepAlive();

  std::size_t subscriptionCount() const { return subscriptions_.size(); }
  bool acknowledged() const { return acknowledged_; }
  // The signed-in user the socket was acknowledged for (tenant and subject), once it is.
  const std::string& user() const { return user_; }

 private:
  struct Subscription {
    Json authorization;
    Principal principal;
    gql::PreparedSubscription prepared;
  };
  Reply start(const Json& message);
  TokenCheck signedInCaller(const Json& headers) const;

  const ProtocolContext& context_;
  Json connectHeaders_;
  bool acknowledged_ = false;
  std::string user_;
  std::map<std::string, Subscription> subscriptions_;
};

// A subscription filter (eq, ne, in, notIn, beginsWith, contains, and/or/not) against a row.
bool matchesFilter(const Json& filter, const Json& row);

}  // namespace ledgrove::svc::realtime
