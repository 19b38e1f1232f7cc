// A campaign member answered with the main request's letter: the page sends only the
// letter's kind and text hash; the service finds that letter, clones it to the member's
// requester, sends it, and records the response on the member's own clock.
#include <string>

#include "core/error.h"
#include "core/util.h"
#include "domain/campaign_hash.h"
#include "domain/letter_pack.h"
#include "ledgrove/deadlines/tenant_calendar.hpp"
#include "ledgrove/deadlines/zoned_time.hpp"
#include "ops/campaigns/handlers.h"
#include "ops/letters/handlers.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svc {

namespace {

namespace dl = ledgrove::deadlines;

// The clock event a sent letter of `kind` is; notices that need a date the letter does not
// carry (extension, fee estimate) and letters outside the request clock record none.
const char* clockEventFor(const std::string& kind) {
  if (kind == "acknowledgment") return "acknowledgment";
  if (kind == "grant" || kind == "partial-grant") return "grant";
  if (kind == "denial") return "denial";
  return nullptr;
}

std::string shownId(const Json& request) {
  const std::string display = textOf(request, "displayId");
  return display.empty() ? textOf(request, "id") : display;
}

// The main request's latest letter of `kind` whose text has `hash`.
std::optional<Json> sourceLetter(Call& call, const std::string& masterId, const std::string& kind, const std::string& hash) {
  std::optional<Json> found;
  for (const Json& row : call.store().listAll(call.model("Letter"), call.tenant())) {
    if (textOf(row, "requestId") != masterId || textOf(row, "kind") != kind) continue;
    if (campaignBodyHash(textOf(row, "body")) != hash) continue;
    if (!found || textOf(row, "createdAt") >= textOf(*found, "createdAt")) found = row;
  }
  return found;
}

}  // namespace

Json respondToGroupMember(Call& call) {
  const std::string requestId = call.args.string("requestId");
  const std::string masterId = call.args.string("masterRequestId");
  const std::string groupId = call.args.string("groupId");
  const std::string kind = call.args.string("templateKind");
  if (!isLetterKind(kind)) throw badInput("unknown letter kind '" + kind + "'");
  const std::string hash = call.args.string("bodyHash");
  if (!isCampaignBodyHash(hash)) throw badInput("bodyHash must be 8 lower-case hexadecimal digits");
  const Json refs = call.args.jsonOf("exemptionRefsJson", Json::value_t::array, "list");
  for (const auto& r : refs)
    if (!r.is_string()) throw badInput("exemptionRefsJson must list exemption references as text");
  if (requestId == masterId) throw badInput("the main request is answered with its own letter, not as a member");

  const Json master = call.requireRow("Request", masterId);
  if (textOf(master, "campaignGroupId") != groupId || textOf(master, "campaignRole") != "master")
    throw badInput("request " + masterId + " is not the main request of campaign " + groupId);
  const Json member = call.requireRow("Request", requestId);
  if (textOf(member, "campaignGroupId") != groupId) throw badInput("request " + requestId + " is not in campaign " + groupId);

  const auto source = sourceLetter(call, masterId, kind, hash);
  if (!source) throw badInput("the main request has no " + kind + " letter with this text: send it to the main request first");
  const std::string to = textOf(member, "requesterEmail");
  if (hasLineBreak(to) || !isSingleMailAddress(to))
    throw badInput("request " + shownId(member) + " has no email address to send the response to");
  std::string name = trim(textOf(member, "requesterName"));
  if (hasLineBreak(name)) name.clear();

  Json fields = {{"kind", kind},          {"channel", "email"},    {"subject", textOf(*source, "subject")},
                 {"body", textOf(*source, "body")}, {"recipientEmail", to}, {"requestId", requestId},
                 {"deliveryState", "sending"}};
  if (!name.empty()) fields["recipientName"] = name;
  // the clone and its record are kept before it leaves, as every letter is
  const Json letter = call.write([&] {
    Json row = call.store().insertRaw(call.model("Letter"), call.tenant(), fields);
    call.audit("campaign.response_cloned", requestId,
               {{"letterId", row["id"]}, {"sourceLetterId", (*source)["id"]}, {"groupId", groupId}, {"masterRequestId", masterId},
                {"kind", kind}, {"bodyHash", hash}, {"exemptionRefs", refs}});
    return row;
  });
  const std::string letterId = letter["id"].get<std::string>();
  const Delivery delivery = deliverKeptLetter(call, {letterId, kind, requestId, to, name, fields["subject"], fields["body"]});
  if (!delivery.delivered)
    throw ServiceError(ErrorKind::Unavailable, "the response to " + shownId(member) + " was kept but not sent: " + delivery.detail);

  // the member's clock counts the response, so its deadline does not run on after it
  Json answer = {{"letterId", letterId}, {"requestId", requestId}, {"state", "sent"}, {"clockEvent", nullptr}};
  if (const char* type = clockEventFor(kind)) {
    const Json tenant = call.findRow("Tenant", call.tenant()).value_or(Json(nullptr));
    const auto local = dl::instantToZonedTime(call.now(), dl::tenantTimeZone(tenant));
    if (!local) throw badInput("the response was sent, but today's date cannot be read: " + local.error());
    try {
      call.write([&] { appendServiceClockEvent(call, call.requireRow("Request", requestId), {{"type", type}, {"date", local.value().date}}); });
    } catch (const ServiceError& e) {
      throw ServiceError(e.kind(), "the response to " + shownId(member) + " was sent, but its clock could not be updated: " + e.what());
    }
    answer["clockEvent"] = type;
  }
  return answer;
}

}  // namespace ledgrove::svc
