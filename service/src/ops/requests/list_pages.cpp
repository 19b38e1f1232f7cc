#include <algorithm>

#include "core/error.h"
#include "graphql/resolvers.h"
#include "ops/requests/handlers.h"
#include "ops/work_orders/dept_scope.h"
#include "store/paging.h"

namespace ledgrove::svc {

namespace {
// The lists that grow with the requests, which a screen reads whole; their plain listing
// is open to every signed-in caller, so the page starts tell nobody more than it would.
constexpr const char* kLongLists[] = {"Request", "WorkOrder", "FileNode"};
constexpr std::int64_t kMinPageSize = 500;
constexpr std::int64_t kMaxPageSize = 5000;
}  // namespace

// The continuation tokens that start the second, third … page of a model's listing in
// pages of `pageSize`, plain or with the filter in `filterJson` (as the listing is sent
// it): the same tokens the listing itself hands out, so the pages can be read side by
// side. A caller who sees only part of the tenant gets none and reads the list one page
// after another.
Json listPageTokens(Call& call) {
  const std::string model = call.args.text("model");
  if (std::find(std::begin(kLongLists), std::end(kLongLists), model) == std::end(kLongLists))
    throw badInput("model must be one of Request, WorkOrder, FileNode");
  const std::int64_t pageSize = call.args.integer("pageSize", 0);
  if (pageSize < kMinPageSize || pageSize > kMaxPageSize)
    throw badInput("pageSize must be from " + std::to_string(kMinPageSize) + " to " + std::to_string(kMaxPageSize));
  const Json filter = call.args.has("filterJson") ? call.args.jsonOf("filterJson", Json::value_t::object, "object") : Json();
  if (gql::filterTerms(filter) > gql::kMaxFilterTerms)
    throw badInput("a filter may hold at most " + std::to_string(gql::kMaxFilterTerms) + " terms");
  Json tokens = Json::array();
  if (!call.deps.paging || DeptReadScope::of(call.store(), call.deps.model, call.principal)) return tokens;
  const ModelDef& m = call.model(model);
  Json listed = Json::object();
  if (!filter.is_null()) listed["filter"] = filter;
  const std::string binding = gql::listingBinding("list" + m.pluralName, listed);
  for (const Cursor& c : call.store().pageStarts(m, call.tenant(), std::size_t(pageSize), filter))
    tokens.push_back(call.deps.paging->issue(c, call.tenant(), binding));
  return tokens;
}

}  // namespace ledgrove::svc
