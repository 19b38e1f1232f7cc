#include "core/error.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svc {

// The year's next request number; the front end builds the reference from it. One
// statement, so two callers never get the same value, and a value is never handed back.
Json allocateDisplayId(Call& call) {
  const std::string year = call.args.string("year");
  if (year.size() != 4 || year.find_first_not_of("0123456789") != std::string::npos)
    throw badInput("year must be four digits");
  return call.store().nextCounter(call.tenant(), "displayId:" + year);
}

}  // namespace ledgrove::svc
