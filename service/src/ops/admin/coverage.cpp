/*
 * Creates an away-cover rule once its people and dates pass. The comparisons that need no store
 * come first; the membership look-ups, the new row and its audit entry then run inside one write
 * call, so a refused rule reaches neither create nor audit.
 */
#include "ops/admin/coverage.h"

#include "core/error.h"

namespace ledgrove::svc {

namespace {

bool isMember(const Call& call, const std::string& userId) {
  PageRequest lookup;
  lookup.filter = {{"userId", {{"eq", userId}}}};
  lookup.limit = 1;
  // An empty id is turned down before the store is queried.
  return !userId.empty() && !call.store().list(call.model("Membership"), call.tenant(), lookup).rows.empty();
}

}  // namespace

Json createCoverageRule(Call& call) {
  const Json input = call.args.raw("input");
  const std::string away = input.value("userId", ""), designee = input.value("designeeUserId", "");
  const Args fields(input);
  const std::string from = fields.date("fromDate"), to = fields.date("toDate");
  // Two missing ids both read as empty strings, so they are refused here too.
  if (away == designee) throw badInput("designee must be a different person");
  if (to < from) throw badInput("coverage end precedes start");
  return call.write([&] {
    // a rule naming someone outside the agency would send reminders nowhere, or to a stranger
    if (!isMember(call, away)) throw badInput("the person away (" + away + ") is not a member of this agency");
    if (!isMember(call, designee)) throw badInput("the stand-in (" + designee + ") is not a member of this agency");
    // create receives the input as sent; the parsed dates serve only the order check and the audit
    // entry.
    Json row = call.store().create(call.model("CoverageRule"), call.tenant(), input, call.args.raw("condition"));
    call.audit("coverage-rule.created", "",
               {{"id", row["id"]}, {"userId", away}, {"designeeUserId", designee}, {"fromDate", from}, {"toDate", to}});
    return row;
  });
}

}  // namespace ledgrove::svc
