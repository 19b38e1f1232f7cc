// The model writes of a fee: assessed in whole cents on a request of the caller's
// tenant, then moved only forward (pending → demanded → paid or waived); a paid or
// waived fee is final.
#include <string>

#include "core/bounded_json.h"
#include "core/error.h"
#include "core/util.h"
#include "ledgrove/deadlines/calendar.hpp"
#include "ops/letters/handlers.h"
#include "ops/release/handlers.h"
#include "ops/release/release_contents.h"

namespace ledgrove::svc {

namespace {

std::string statusOf(const Json& fee) {
  auto it = fee.find("status");
  return it != fee.end() && it->is_string() ? it->get<std::string>() : "";
}

bool isFinal(const std::string& status) { return status == "paid" || status == "waived"; }

// The status a fee may move to from `from`; a re-demand keeps it demanded with a new date.
bool mayMove(const std::string& from, const std::string& to) {
  if (from == "pending") return to == "demanded" || to == "paid" || to == "waived";
  if (from == "demanded") return to == "demanded" || to == "paid" || to == "waived";
  return false;
}

// What the fee is for: its lines' labels, else the clerk's note.
std::string feeBasis(const Json& fee) {
  Json lines = fee.value("lineItemsJson", Json(nullptr));
  if (lines.is_string()) lines = Json::parse(lines.get<std::string>(), nullptr, false);
  std::string basis;
  if (lines.is_array())
    for (const Json& line : lines)
      if (const std::string label = trim(textOf(line, "label")); !label.empty()) basis += (basis.empty() ? "" : "; ") + label;
  if (basis.empty()) basis = trim(textOf(fee, "note"));
  return basis.empty() ? "the fee recorded on your request" : basis;
}

// A demand tells the requester what to pay and how, in the fee-estimate letter, through the
// one letter path: the letter and its record are kept even when it cannot be mailed.
void mailFeeDemand(Call& call, const Json& fee) {
  const Json request = call.requireRow("Request", textOf(fee, "requestId"));
  const Json amount = fee.value("amountCents", Json(0));
  const std::string signature = callerSignature(call);
  mailPackLetter(
      call,
      {"fee-estimate",
       textOf(request, "id"),
       "",
       trim(textOf(request, "requesterEmail")),
       textOf(request, "requesterName"),
       {{"fee_amount", moneyText(amount.is_number_integer() ? amount.get<std::int64_t>() : 0)},
        {"fee_basis", feeBasis(fee)},
        {"payment_instructions", "to " + letterSenderName(call) +
                                     ", quoting the reference number above; contact this office for the ways it accepts payment"},
        {"rao_name", signature.empty() ? "The Records Access Officer" : signature}}});
}

}  // namespace

Json createFee(Call& call) {
  const Json input = call.args.raw("input");
  const Json status = input.value("status", Json(nullptr));
  if (status != "pending" && status != "waived") throw badInput("a new fee is pending or waived");
  const Json amount = input.value("amountCents", Json(nullptr));
  if (!amount.is_number_integer() || amount.get<std::int64_t>() < 0) throw badInput("amountCents must be whole cents, 0 or more");
  if (auto lines = input.find("lineItemsJson"); lines != input.end() && !lines->is_null()) {
    const Json parsed = lines->is_string() ? parseCallerJson(lines->get<std::string>()) : *lines;
    if (!parsed.is_array()) throw badInput("lineItemsJson must be a JSON list of fee lines");
  }
  const std::string requestId = input.value("requestId", "");
  call.requireRow("Request", requestId);
  return call.write([&] {
    Json row = call.store().create(call.model("Fee"), call.tenant(), input, call.args.raw("condition"));
    call.audit("fee.assessed", requestId, {{"feeId", row["id"]}, {"amountCents", amount}, {"status", status}});
    return row;
  });
}

Json updateFee(Call& call) {
  const Json input = call.args.raw("input");
  const std::string id = input.at("id").get<std::string>();
  const Json fee = call.requireRow("Fee", id);
  const std::string from = statusOf(fee);
  if (isFinal(from)) throw badInput("a " + from + " fee cannot be changed");
  const Json to = input.value("status", Json(nullptr));
  if (!to.is_string()) throw badInput("a fee update names the fee's new status");
  const std::string next = to.get<std::string>();
  if (!mayMove(from, next))
    throw badInput("a " + (from.empty() ? std::string("fee without a status") : from + " fee") + " cannot become " + next);
  // each date belongs to its own step
  if (input.contains("demandedAt") && next != "demanded") throw badInput("demandedAt is set only by a demand");
  if (input.contains("paidAt") && next != "paid") throw badInput("paidAt is set only by a payment");
  if (next == "demanded") Args(input).date("demandedAt");
  if (next == "paid") Args(input).date("paidAt");
  // the status seen here is the condition of the write, so two racing moves cannot both pass
  Json condition = {{"status", {{"eq", from}}}};
  if (const Json extra = call.args.raw("condition"); extra.is_object()) condition = {{"and", Json::array({condition, extra})}};
  Json row = call.write([&] {
    Json moved = call.store().update(call.model("Fee"), call.tenant(), input, condition);
    call.audit("fee.status-moved", textOf(fee, "requestId"), {{"feeId", id}, {"from", from}, {"to", next}});
    return moved;
  });
  // once the demand is recorded; a re-demand is a demand of its own and is mailed again
  if (next == "demanded") mailFeeDemand(call, fee);
  return row;
}

}  // namespace ledgrove::svc
