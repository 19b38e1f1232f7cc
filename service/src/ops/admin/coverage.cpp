#include "ops/admin/coverage.h"

#include <regex>

#include "core/error.h"

namespace ledgrove::svc {

namespace {

std::string dateOf(const Json& input, const char* key) {
  static const std::regex ymd("\\d{4}-\\d{2}-\\d{2}");
  const Json v = input.value(key, Json(nullptr));
  if (!v.is_string() || !std::regex_match(v.get<std::string>(), ymd)) throw badInput(std::string(key) + " must be a date YYYY-MM-DD");
  return v.get<std::string>();
}

}  // namespace

Json createCoverageRule(Call& call) {
  const Json input = call.args.raw("input");
  const std::string away = input.value("userId", ""), designee = input.value("designeeUserId", "");
  const std::string from = dateOf(input, "fromDate"), to = dateOf(input, "toDate");
  if (away == designee) throw badInput("designee must be a different person");
  if (to < from) throw badInput("coverage end precedes start");
  return call.write([&] {
    Json row = call.store().create(call.model("CoverageRule"), call.tenant(), input, call.args.raw("condition"));
    call.audit("coverage-rule.created", "",
               {{"id", row["id"]}, {"userId", away}, {"designeeUserId", designee}, {"fromDate", from}, {"toDate", to}});
    return row;
  });
}

}  // namespace ledgrove::svc
