// A requester's own look-up: the confirmation number and the e-mail address given with the
// request must both match. Whatever does not match answers only "not found", the same for
// an unknown agency, one that does not offer the look-up, and a request without an e-mail.
// Failed look-ups are limited per caller address, and per confirmation number from that
// address, as sign-ins are; another address's guesses never refuse the requester.
#include "core/bounded_json.h"
#include "core/util.h"
#include "ledgrove/deadlines/tenant_calendar.hpp"
#include "ledgrove/deadlines/zoned_time.hpp"
#include "ops/portal/handlers.h"
#include "ops/portal/portal_tenant.h"

namespace ledgrove::svc {

namespace {

constexpr std::size_t kMaxReference = 64;
constexpr std::size_t kMaxEmail = 320;
const char* const kTooManyLookups = "Too many failed look-ups. Try again in 15 minutes.";

Json notFoundAnswer() {
  return Json{{"found", false},
              {"displayId", nullptr},
              {"status", nullptr},
              {"initialResponseDue", nullptr},
              {"substantiveResponseDue", nullptr},
              {"appealWindowEnds", nullptr}};
}

Json shownTextOrNull(const Json& row, const char* field) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() && !it->get_ref<const std::string&>().empty() ? *it : Json(nullptr);
}

std::optional<Json> findOwnRequest(const Call& call, const std::string& tenant, const std::string& displayId,
                                   const std::string& email) {
  PageRequest req;
  req.filter = {{"displayId", {{"eq", displayId}}}};
  req.limit = 100;
  for (;;) {
    Page page = call.store().list(call.model("Request"), tenant, req);
    for (Json& request : page.rows) {
      const Json stored = request.value("requesterEmail", Json());
      if (stored.is_string() && lowerAscii(trim(stored.get<std::string>())) == email) return std::move(request);
    }
    if (!page.next) return std::nullopt;
    req.after = page.next;
  }
}

ServiceError tooManyLookups() { return {ErrorKind::BadInput, kTooManyLookups, "LimitExceededException"}; }

Json storedJsonValue(const Json& row, const char* field) {
  const Json value = row.value(field, Json(nullptr));
  return value.is_string() ? parseCallerJson(value.get<std::string>()) : value;
}

// The last day to appeal is the requester's to know once there is something to appeal: a
// denial on record, or a deadline the agency let pass (a constructive denial that has taken
// effect). Before that, the stored date is only when the window would end if nobody answered.
bool appealWindowOpened(const Json& request, const std::string& today) {
  const Json events = storedJsonValue(request, "clockEventsJson");
  if (events.is_array())
    for (const Json& e : events)
      if (e.is_object() && e.value("type", Json(nullptr)) == "denial") return true;
  const Json state = storedJsonValue(request, "clockStateJson");
  if (!state.is_object() || !state.contains("constructiveDenial") || !state["constructiveDenial"].is_object()) return false;
  const std::string date = textOf(state["constructiveDenial"], "date");
  return !date.empty() && date <= today;
}

// The agency's own date now, in the zone of the portal's agency.
std::string agencyToday(const Call& call) {
  const Json tenant = portalTenant(call).value_or(Json(nullptr));
  const auto local = deadlines::instantToZonedTime(call.now(), deadlines::tenantTimeZone(tenant));
  return local ? local.value().date : std::string();
}

}  // namespace

std::optional<Json> requestersOwnRequest(const Call& call, const std::string& displayIdArg, const std::string& emailArg) {
  const std::string displayId = trim(displayIdArg);
  const std::string email = lowerAscii(trim(emailArg));
  if (displayId.empty() || email.empty() || displayId.size() > kMaxReference || email.size() > kMaxEmail) return std::nullopt;
  const auto tenant = portalTenant(call);
  if (!tenant || tenant->value("requesterStatusPageEnabled", Json(false)) != Json(true)) return std::nullopt;
  const std::string tenantId = tenant->value("id", "");

  // counted before the search and taken back when it finds the request, so parallel
  // guesses get no more tries than the limit
  LookupLimits& limits = *call.deps.lookups;
  const std::string& address = call.principal.peer;
  const std::string reference = address + "\n" + tenantId + "\n" + lowerAscii(displayId);
  const std::int64_t at = call.unixNow();
  if (!limits.byAddressAndReference.admit(reference, at)) throw tooManyLookups();
  if (!limits.byAddress.admit(address, at)) {
    limits.byAddressAndReference.forgive(reference, at);
    throw tooManyLookups();
  }
  auto found = findOwnRequest(call, tenantId, displayId, email);
  if (found) {
    limits.byAddressAndReference.clear(reference);
    limits.byAddress.forgive(address, at);
  }
  return found;
}

Json getPublicRequestStatus(Call& call) {
  const auto request = requestersOwnRequest(call, call.args.string("displayId"), call.args.string("requesterEmail"));
  if (!request) return notFoundAnswer();
  return Json{{"found", true},
              {"displayId", shownTextOrNull(*request, "displayId")},
              {"status", shownTextOrNull(*request, "status")},
              {"initialResponseDue", shownTextOrNull(*request, "initialResponseDue")},
              {"substantiveResponseDue", shownTextOrNull(*request, "substantiveResponseDue")},
              {"appealWindowEnds",
               appealWindowOpened(*request, agencyToday(call)) ? shownTextOrNull(*request, "appealWindowEnds") : Json(nullptr)}};
}

}  // namespace ledgrove::svc
