#pragma once
// Pages of the tenant's requests as the compact-row queries read them, and the rows kept on
// them, shared by the screens' own row queries in their areas.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ops/call.h"
#include "ops/work_orders/dept_scope.h"

namespace ledgrove::svc {

// A page of the tenant's requests in the plain listing's order, with the stored `fields`:
// its continuation tokens are the listing's own, so the page starts `listPageTokens` hands
// out for Request start its pages too. A responder's rows are those their listing shows
// (`scope` set: shape each row through it).
struct RequestPage {
  Page page;
  std::unique_ptr<DeptReadScope> scope;
  std::string binding;
};
// Reads the call's `limit` (1 to 5,000, 500 when absent) and `nextToken`.
RequestPage readRequestPage(Call& call, std::vector<std::string> fields);
// The answer of a page: its `items` and the token of the page after it (null at the end).
Json pageAnswer(const Call& call, const RequestPage& read, Json items);

// The text columns `fields` of every row of `model` kept on one of the requests `ids`, in
// the order the rows were made, as the caller may read them (through `scope` when set).
void eachKeptOn(const Call& call, DeptReadScope* scope, const char* model, const std::vector<std::string>& ids,
                const std::vector<std::string>& fields, const std::function<void(const Json&)>& each);

}  // namespace ledgrove::svc
