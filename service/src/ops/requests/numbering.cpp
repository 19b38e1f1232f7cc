#include <set>

#include "core/error.h"
#include "ops/requests/handlers.h"
#include "ops/requests/new_request.h"

namespace ledgrove::svc {

// The year's next request number; the front end builds the reference from it. Each value
// comes from one statement, so two callers never get the same one, and none is handed
// back. A number whose reference an imported request already keeps is passed over, so a
// request typed later never collides with it.
namespace {

// an `in` look-up of the store names at most 100 values
constexpr std::int64_t kMaxNumbersAtOnce = 100;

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
  if (year.size() != 4 || year.find_first_not_of("0123456789") != std::string::npos) throw badInput("year must be four digits");
  return nextFreeNumber(call, year);
}

// Several of the year's numbers in one call, for an import numbering many rows: the counter
// moves on by the whole run in one statement, and the numbers whose reference a kept request
// already holds are passed over (found in one look-up), with more taken in their place.
Json allocateDisplayIds(Call& call) {
  const std::string year = call.args.string("year");
  if (year.size() != 4 || year.find_first_not_of("0123456789") != std::string::npos) throw badInput("year must be four digits");
  const std::int64_t count = call.args.integer("count", 0);
  if (count < 1 || count > kMaxNumbersAtOnce) throw badInput("count must be from 1 to " + std::to_string(kMaxNumbersAtOnce));
  const ModelDef& requests = call.model("Request");
  Json numbers = Json::array();
  while (std::int64_t(numbers.size()) < count) {
    const std::int64_t want = count - std::int64_t(numbers.size());
    const std::int64_t last = call.store().nextCounter(call.tenant(), "displayId:" + year, want);
    Json references = Json::array();
    for (std::int64_t n = last - want + 1; n <= last; ++n) references.push_back(requestReferenceFor(year, n));
    PageRequest lookup;
    lookup.filter = {{"displayId", {{"in", references}}}};
    lookup.limit = std::size_t(want);
    std::set<std::string> kept;
    for (const auto& row : call.store().list(requests, call.tenant(), lookup).rows) kept.insert(row.value("displayId", ""));
    for (std::int64_t n = last - want + 1; n <= last; ++n)
      if (!kept.count(requestReferenceFor(year, n))) numbers.push_back(n);
  }
  return Json{{"numbers", numbers}};
}

std::string nextRequestReference(const Call& call, const std::string& year) {
  return requestReferenceFor(year, nextFreeNumber(call, year));
}

}  // namespace ledgrove::svc
