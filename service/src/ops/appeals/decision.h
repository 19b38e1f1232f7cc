#pragma once
// Placeholder until the staff decision lands from the appeals page's branch.
#include <string>

#include "ops/call.h"

namespace ledgrove::svc {
struct AppealDecision {
  std::string kind;
  std::string reason;
  std::string determinedAt;
};
Json decideAppeal(const Call& call, const std::string& appealId, const AppealDecision& decision);
}  // namespace ledgrove::svc
