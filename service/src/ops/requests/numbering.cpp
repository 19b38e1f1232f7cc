#include "core/error.h"
#include "ops/requests/handlers.h"
#include "ops/requests/new_request.h"

namespace ledgrove::svc {

// The year's next request number; the front end builds the reference from it. Each value
// comes from one statement, so two callers never get the same one, and none is handed
// back. A number whose reference an imported request already keeps is passed over, so a
// request typed later never collides with it.
namespace {

std::int64_t nextFreeNumber(const Call& call, const std::string& year) {
  const ModelDef& requests = call.model("Request");
  for (;;) {
    const std::int64_t n = call.store().nextCounter(call.tenant(), "displayId:" + year);
    PageRequest lookup;
    lookup.filter = {{"displayId", {{"eq", requestReferenceFor(year, n)}}}};
    lookup.limit = 1;
    if (call.store().list(requests, call.tenant(), lookup).rows.empty()) return n;
  }
}

}  // namespace

Json allocateDisplayId(Call& call) {
  const std::string year = call.args.string("year");
  if (year.size() != 4 || year.find_first_not_of("0123456789") != std::string::npos)
    throw badInput("year must be four digits");
  return nextFreeNumber(call, year);
}

std::string nextRequestReference(const Call& call, const std::string& year) {
  return requestReferenceFor(year, nextFreeNumber(call, year));
}

}  // namespace ledgrove::svc
