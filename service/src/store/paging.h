#pragma once
// Continuation tokens: opaque to the client, signed so that a changed, replayed-
// elsewhere or foreign token is refused. A token is bound to the tenant and to the
// query that produced it (field, key and filter), not to the page size.
#include <memory>
#include <optional>
#include <string>

#include "core/util.h"

#include "store/model_store.h"

namespace ledgrove::svc {

// What a listing's tokens are bound to: the list field and its arguments but the page's
// size and start, so that any page of the same listing may be asked for with them.
inline std::string listingBinding(const std::string& field, Json args) {
  args.erase("limit");
  args.erase("nextToken");
  return field + "|" + args.dump(-1, ' ', false, Json::error_handler_t::replace);
}

class PagingTokens {
 public:
  explicit PagingTokens(const std::string& key) : mac_(std::make_shared<const HmacSha256>(key)) {}
  std::string issue(const Cursor& c, const std::string& tenant, const std::string& binding) const;
  // nullopt when the token was not issued by this service for this tenant and query
  std::optional<Cursor> open(const std::string& token, const std::string& tenant, const std::string& binding) const;

 private:
  std::shared_ptr<const HmacSha256> mac_;  // shared by copies
};

}  // namespace ledgrove::svc
