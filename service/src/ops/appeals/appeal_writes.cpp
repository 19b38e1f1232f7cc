// The model writes of an appeal: it is logged `received` against a request of the
// caller's tenant with its clock receipt, and decided once by a staff update through the
// same decision path as the outside reviewer's (sending it back is the service's).
#include <array>
#include <string_view>

#include "core/error.h"
#include "domain/desk_events.h"
#include "ledgrove/deadlines/calendar.hpp"
#include "ledgrove/deadlines/tenant_calendar.hpp"
#include "ledgrove/deadlines/zoned_time.hpp"
#include "ops/appeals/decision.h"
#include "ops/appeals/handlers.h"
#include "ops/letters/handlers.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svc {

namespace {

constexpr std::array<std::string_view, 4> kGrounds = {"denial", "fees", "adequacy_of_search", "format"};

bool knownGround(const std::string& ground) {
  for (auto g : kGrounds)
    if (g == ground) return true;
  return false;
}

}  // namespace

Json createAppeal(Call& call) {
  Json input = call.args.raw("input");
  if (input.contains("status") && input["status"] != "received") throw badInput("a new appeal is received");
  if (!input.contains("contested") || input["contested"].is_null()) input["contested"] = "denial";
  if (!input["contested"].is_string() || !knownGround(input["contested"].get<std::string>()))
    throw badInput("contested must be denial, fees, adequacy_of_search or format");
  const std::string receivedAt = Args(input).date("receivedAt");
  input["status"] = "received";
  const std::string requestId = input.value("requestId", "");
  call.requireRow("Request", requestId);
  // a day ahead of the agency's own today is a typing slip (a date before the request's
  // arrival is refused with the clock event below)
  const Json tenant = call.findRow("Tenant", call.tenant()).value_or(Json(nullptr));
  const auto today = deadlines::instantToZonedTime(call.now(), deadlines::tenantTimeZone(tenant));
  if (today && receivedAt > today.value().date) throw badInput("The appeal's received date can't be in the future.");
  // the appeal, its receipt on the clock and the request's flag land together or not at
  // all, so a failed write leaves nothing for a retry to duplicate
  Json row = call.write([&] {
    Json created = call.store().create(call.model("Appeal"), call.tenant(), input, call.args.raw("condition"));
    const std::string appealId = created.value("id", "");
    call.audit("appeal.received", requestId,
               {{"contested", created.value("contested", "")}, {"receivedAt", created.value("receivedAt", "")}},
               {{"appealId", appealId}});
    // each appeal keeps its own cycle, matched to its decision by the appeal's id
    appendServiceClockEvent(call, call.requireRow("Request", requestId),
                            {{"type", "appeal-received"}, {"date", created.value("receivedAt", "")}, {"appealId", appealId}});
    call.store().update(call.model("Request"), call.tenant(), {{"id", requestId}, {"appealed", true}}, nullptr);
    return created;
  });
  // the notice goes out once the appeal is stored, never for one that rolled back
  call.deps.desk.appealReceived(call.principal, requestId, row.value("id", ""));
  return row;
}

Json updateAppeal(Call& call) {
  const Json input = call.args.raw("input");
  const std::string id = input.at("id").get<std::string>();
  const Json appeal = call.requireRow("Appeal", id);
  const Args fields(input);
  fields.optionalDate("coogAppealSentAt");
  fields.optionalDate("coogDeterminationSentAt");
  const bool decides = input.contains("status") || input.contains("determinationKind") || input.contains("determinationReason") ||
                       input.contains("determinedAt");
  if (!decides)
    return call.write([&] {
      Json row = call.store().update(call.model("Appeal"), call.tenant(), input, call.args.raw("condition"));
      Json dates = Json::object();
      for (const char* field : {"coogAppealSentAt", "coogDeterminationSentAt"})
        if (input.contains(field)) dates[field] = input[field];
      call.audit("appeal.committee-copy-recorded", textOf(appeal, "requestId"), dates, {{"appealId", id}});
      return row;
    });

  if (input.value("status", Json(nullptr)) != "determined")
    throw badInput("an appeal is updated only to determined, with its decision");
  if (input.contains("coogAppealSentAt") || input.contains("coogDeterminationSentAt"))
    throw badInput("a decision is recorded on its own; mark the Committee copies sent in a separate update");
  // the same one-transaction path as the outside reviewer's: clock, row and reopened files together
  Json row = decideAppeal(
      call, id, {textOf(input, "determinationKind"), textOf(input, "determinationReason"), textOf(input, "determinedAt")});
  const std::string signature = callerSignature(call);
  mailAppealDecision(call, id, signature.empty() ? "The FOIL Appeals Officer" : signature);
  return row;
}

Json requeueOnAppeal(Call& call) {
  const Json appeal = call.requireRow("Appeal", call.args.string("appealId"));
  const Json file = requeueFileOnAppeal(call, appeal, call.args.string("fileId"));
  return {{"id", file.value("id", "")},
          {"state", file.value("state", "")},
          {"reopenedByAppealId", file.value("reopenedByAppealId", "")}};
}

// Staff end an outside reviewer's link; a revoked link stays revoked.
Json revokeMagicLink(Call& call) {
  if (call.args.string("op") != "revoke") throw badInput("op must be revoke");
  const std::string id = call.args.string("sessionId");
  const Json session = call.requireRow("MagicLinkSession", id);
  if (session.value("status", "") == "revoked") return {{"id", id}, {"status", "revoked"}};
  const std::string appealId = textOf(session, "appealId");
  const std::string requestId = textOf(call.findRow("Appeal", appealId).value_or(Json::object()), "requestId");
  const Json row = call.write([&] {
    Json revoked =
        call.store().update(call.model("MagicLinkSession"), call.tenant(), {{"id", id}, {"status", "revoked"}}, nullptr);
    call.audit("magic-link.revoked", requestId, {{"sessionId", id}, {"from", textOf(session, "status")}},
               {{"appealId", appealId}});
    return revoked;
  });
  return {{"id", id}, {"status", row.value("status", "revoked")}};
}

}  // namespace ledgrove::svc
