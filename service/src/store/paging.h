#pragma once
// Continuation tokens: opaque to the client, signed so that a changed, replayed-
// elsewhere or foreign token is refused. A token is bound to the tenant and to the
// query that produced it (field, key and filter), not to the page size.
#include <optional>
#include <string>

#include "store/model_store.h"

namespace ledgrove::svc {

class PagingTokens {
 public:
  explicit PagingTokens(std::string key) : key_(std::move(key)) {}
  std::string issue(const Cursor& c, const std::string& tenant, const std::string& binding) const;
  // nullopt when the token was not issued by this service for this tenant and query
  std::optional<Cursor> open(const std::string& token, const std::string& tenant, const std::string& binding) const;

 private:
  std::string key_;
};

}  // namespace ledgrove::svc
