// A campaign member answered with the main request's letter in the member's own name: the
// page sends the letter's kind, the fill-ins every member shares and the hash of the
// shared letter; the service builds that letter from the pack, finds the main request's
// letter that follows it, fills in the member's own requester, reference and received
// date, sends it to the member's own address, and records the response on the member's clock.
#include <string>
#include <vector>

#include "core/error.h"
#include "core/util.h"
#include "domain/campaign_hash.h"
#include "domain/letter_drafter.h"
#include "domain/letter_pack.h"
#include "ledgrove/deadlines/tenant_calendar.hpp"
#include "ledgrove/deadlines/zoned_time.hpp"
#include "ops/campaigns/handlers.h"
#include "ops/letters/handlers.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svc {

namespace {

// The agency's own exemptions with letter wording, cited by "agency:" and their id, as the
// letter composer offers them; a row switched off is not cited.
AgencyParagraphs agencyParagraphs(const Call& call) {
  AgencyParagraphs out;
  PageRequest req;
  req.limit = 500;
  for (;;) {
    Page page = call.store().list(call.model("Exemption"), call.tenant(), req);
    for (const auto& row : page.rows) {
      if (row.value("active", Json(true)) == Json(false)) continue;
      const std::string paragraph = textOf(row, "letterParagraph");
      if (paragraph.find_first_not_of(" \t\r\n") == std::string::npos) continue;
      out["agency:" + textOf(row, "id")] = paragraph;
    }
    if (!page.next) break;
    req.after = page.next;
  }
  return out;
}

namespace dl = ledgrove::deadlines;

// The clock events a sent letter of `kind` is, as a letter of the request's own would record
// them; notices that need a date the letter does not carry (extension, fee estimate) and
// letters outside the request clock record none.
std::vector<Json> clockEventsFor(const std::string& kind, const std::string& body) {
  if (kind == "acknowledgment") return {Json{{"type", "acknowledgment"}}};
  if (kind == "grant" || kind == "partial-grant" || kind == "denial") return clockEventsAfterLetter(kind, body, "");
  return {};
}

// The main request's latest letter of `kind` that is the shared letter written to its requester.
std::optional<Json> sourceLetter(Call& call, const std::string& masterId, const std::string& kind, const std::string& shared) {
  std::optional<Json> found;
  for (const Json& row : call.rowsOfRequest("Letter", masterId)) {
    if (textOf(row, "kind") != kind || !followsSharedLetter(textOf(row, "body"), shared)) continue;
    if (!found || textOf(row, "createdAt") >= textOf(*found, "createdAt")) found = row;
  }
  return found;
}

// Refuses a second answer to a member already sent (or being sent) this campaign's letter;
// a letter that was kept but not delivered may be sent again.
void refuseRepeat(Call& call, const Json& member, const std::string& groupId, const std::string& kind, const std::string& hash) {
  for (const Json& e : call.rowsOfRequest("Event", textOf(member, "id"))) {
    if (textOf(e, "type") != "campaign.response_cloned") continue;
    const Json payload = Json::parse(textOf(e, "payloadJson"), nullptr, false);
    if (!payload.is_object() || textOf(payload, "groupId") != groupId || textOf(payload, "kind") != kind ||
        textOf(payload, "bodyHash") != hash)
      continue;
    const auto letter = call.findRow("Letter", textOf(payload, "letterId"));
    const std::string state = letter ? textOf(*letter, "deliveryState") : "";
    if (state == "sent")
      throw badInput("request " + shownId(member) + " was already sent this letter on " +
                     textOf(*letter, "sentAt").substr(0, 10) + "; it is not sent twice");
    if (state == "sending")
      throw badInput("request " + shownId(member) + " is being sent this letter already; it is not sent twice");
  }
}

// A text with every occurrence of `from` replaced by `to`.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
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
  const Json fillIns = call.args.jsonOf("fillInsJson", Json::value_t::object, "object");
  for (const auto& [name, value] : fillIns.items())
    if (!value.is_string()) throw badInput("fillInsJson must give each fill-in field as text");
  const Json refs = call.args.jsonOf("exemptionRefsJson", Json::value_t::array, "list");
  std::vector<std::string> refList;
  for (const auto& r : refs) {
    if (!r.is_string()) throw badInput("exemptionRefsJson must list exemption references as text");
    refList.push_back(r.get<std::string>());
  }
  if (requestId == masterId) throw badInput("the main request is answered with its own letter, not as a member");
  const std::string shared = campaignSharedLetter(kind, fillIns, refList, agencyParagraphs(call)).value_or("");
  if (campaignBodyHash(shared) != hash) throw badInput("bodyHash is not the hash of the letter these fill-ins make");

  const Json master = call.requireRow("Request", masterId);
  if (textOf(master, "campaignGroupId") != groupId || textOf(master, "campaignRole") != "master")
    throw badInput("request " + masterId + " is not the main request of campaign " + groupId);
  const Json member = call.requireRow("Request", requestId);
  if (textOf(member, "campaignGroupId") != groupId) throw badInput("request " + requestId + " is not in campaign " + groupId);

  const auto source = sourceLetter(call, masterId, kind, shared);
  if (!source) throw badInput("the main request has no " + kind + " letter with this text: send it to the main request first");
  const std::string to = textOf(member, "requesterEmail");
  if (hasLineBreak(to) || !isSingleMailAddress(to))
    throw badInput("request " + shownId(member) + " has no email address to send the response to");
  // the member's letter speaks to its own requester about its own request, never the main one's
  const Json own = requestMergeValues(member);
  const std::string name = textOf(own, "requester_name");
  if (name.empty() || hasLineBreak(name))
    throw badInput("request " + shownId(member) + " has no requester name to address the response to");
  const std::string body = fillMergeFields(shared, own);
  if (const auto left = mergeFieldNames(body); !left.empty())
    throw badInput("the letter to " + shownId(member) + " still has an unfilled field: {{" + left.front() + "}}");
  const std::string subject = replaceAll(textOf(*source, "subject"), shownId(master), shownId(member));

  Json fields = {{"kind", kind},         {"channel", "email"},    {"subject", subject},     {"body", body},
                 {"recipientEmail", to}, {"recipientName", name}, {"requestId", requestId}, {"deliveryState", "sending"}};
  // the clone and its record are kept before it leaves, as every letter is
  const Json letter = call.write([&] {
    // inside the change, so two answers at once cannot both pass
    refuseRepeat(call, member, groupId, kind, hash);
    Json row = call.store().insertRaw(call.model("Letter"), call.tenant(), fields);
    call.audit("campaign.response_cloned", requestId,
               {{"letterId", row["id"]},
                {"sourceLetterId", (*source)["id"]},
                {"groupId", groupId},
                {"masterRequestId", masterId},
                {"kind", kind},
                {"bodyHash", hash},
                {"exemptionRefs", refs}});
    return row;
  });
  const std::string letterId = letter["id"].get<std::string>();
  const Delivery delivery = deliverKeptLetter(call, {letterId, kind, requestId, to, name, subject, body});
  if (!delivery.delivered)
    throw ServiceError(ErrorKind::Unavailable,
                       "the response to " + shownId(member) + " was kept but not sent: " + delivery.detail);

  // the member's clock counts the response, so its deadline does not run on after it
  Json answer = {{"letterId", letterId}, {"requestId", requestId}, {"state", "sent"}, {"clockEvent", nullptr}};
  if (const std::vector<Json> events = clockEventsFor(kind, body); !events.empty()) {
    const Json tenant = call.findRow("Tenant", call.tenant()).value_or(Json(nullptr));
    const auto local = dl::instantToZonedTime(call.now(), dl::tenantTimeZone(tenant));
    if (!local) throw badInput("the response was sent, but today's date cannot be read: " + local.error());
    try {
      call.write([&] {
        for (Json event : events) {
          event["date"] = local.value().date;
          appendServiceClockEvent(call, call.requireRow("Request", requestId), event);
        }
      });
    } catch (const ServiceError& e) {
      throw ServiceError(e.kind(),
                         "the response to " + shownId(member) + " was sent, but its clock could not be updated: " + e.what());
    }
    answer["clockEvent"] = events.front()["type"];
  }
  return answer;
}

}  // namespace ledgrove::svc
