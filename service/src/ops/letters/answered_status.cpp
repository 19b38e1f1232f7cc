#include "ledgrove/deadlines/status_machines.hpp"
#include "ops/letters/handlers.h"

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

std::optional<std::string> statusAfterLetter(const std::string& kind, const std::string& from) {
  std::string to;
  // a determination on the records answers the request; a certification that no record
  // exists closes it as "no records"; notices (acknowledgment, extension, fee) move nothing
  if (kind == "grant" || kind == "partial-grant" || kind == "denial") to = "responded";
  else if (kind == "no-records-found" || kind == "no-records-retained") to = "deflected";
  else return std::nullopt;
  if (dl::transitionRefusal(dl::TransitionKind::Request, from, to)) return std::nullopt;
  return to;
}

}  // namespace ledgrove::svc
