/*
 * Refuses each call to decide an appeal with an Unavailable error, recording nothing.
 */
#include "core/error.h"
#include "ops/appeals/decision.h"

namespace ledgrove::svc {
Json decideAppeal(const Call&, const std::string&, const AppealDecision&) {
  throw ServiceError(ErrorKind::Unavailable, "deciding appeals is not built yet", "NotImplemented");
}
}  // namespace ledgrove::svc
