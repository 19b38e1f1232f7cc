// Time-limited, read-only support access: the agency's consent, with the instant it ends.
#include <chrono>

#include "core/error.h"
#include "core/util.h"
#include "domain/announcements.h"
#include "ops/admin/integrations.h"
#include "store/audit_trail.h"
#include "store/model_store.h"

namespace ledgrove::svc {

namespace {

// the longest grant the agency can give; access never stands open without an end
constexpr std::int64_t kMaxMinutes = 480;
// Counted in bytes, and used for the support reader's name as well as for the ticket reference.
constexpr std::size_t kMaxTicketLength = 120;

// Who granted it, as the agency knows them: their member e-mail or name, else their id.
std::string granterOf(const Call& call) {
  // One row is asked for, the caller's own membership. Within it the e-mail goes before the
  // display name, and a field that is absent, empty or not a text is passed over.
  PageRequest byUser;
  byUser.keyEquals = {{"userId", call.principal.sub}};
  byUser.limit = 1;
  for (const auto& member : call.store().list(call.model("Membership"), call.tenant(), byUser).rows)
    for (const char* field : {"email", "displayName"})
      if (auto it = member.find(field); it != member.end() && it->is_string() && !it->get<std::string>().empty())
        return it->get<std::string>();
  return call.principal.username.empty() ? call.principal.sub : call.principal.username;
}

}  // namespace

// Access is open only on a clear grant. Null, text that does not parse, a "granted" that is not
// the boolean true, and a missing or unreadable end all count as closed.
bool supportAccessOpen(const Json& viewAsConsent, std::int64_t unixNow) {
  const Json consent = viewAsConsent.is_string() ? Json::parse(viewAsConsent.get<std::string>(), nullptr, false) : viewAsConsent;
  if (!consent.is_object()) return false;
  auto granted = consent.find("granted");
  if (granted == consent.end() || !granted->is_boolean() || !granted->get<bool>()) return false;
  auto expires = consent.find("expiresAt");
  if (expires == consent.end() || !expires->is_string()) return false;
  const auto until = parseIsoInstant(expires->get<std::string>());
  // The end itself is already outside the grant: with an end at second 1000, access is open at 999
  // and closed at 1000.
  return until && *until > unixNow;
}

// The stored consent is replaced whole. A second grant therefore runs from now and does not add to
// the first, and a revocation drops the end and the granter; durationMinutes is not looked at when
// revoking.
Json grantViewAsConsent(Call& call) {
  const Json granted = call.args.raw("granted");
  if (!granted.is_boolean()) throw badInput("granted must be true or false");
  const std::string ticketRef = call.args.trimmed("ticketRef");
  if (ticketRef.size() > kMaxTicketLength) throw badInput("ticketRef is longer than 120 characters");
  for (unsigned char c : ticketRef)
    if (c < ' ' || c == 127) throw badInput("ticketRef may not hold control characters");

  Json consent = {{"granted", granted.get<bool>()}};
  if (granted.get<bool>()) {
    const Json minutes = call.args.raw("durationMinutes");
    // A fraction such as 30.5 is refused here, before the conversion could cut it to 30.
    if (!minutes.is_number_integer()) throw badInput("durationMinutes is required to grant support access");
    const std::int64_t m = minutes.get<std::int64_t>();
    if (m < 1 || m > kMaxMinutes) throw badInput("durationMinutes must be between 1 and 480");
    // The end is stored, not the length, so a later check needs only the current time: 90 minutes
    // granted at 09:00 end at 10:30.
    consent["expiresAt"] = isoAt(call.deps.clock.now() + std::chrono::minutes(m));
    consent["grantedBy"] = granterOf(call);
  }
  if (!ticketRef.empty()) consent["ticketRef"] = ticketRef;

  return call.write([&] {
    call.requireRow("Tenant", call.tenant());
    Json row = call.store().update(call.model("Tenant"), call.tenant(),
                                   {{"id", call.tenant()}, {"viewAsConsentJson", consent.dump()}}, nullptr);
    Json payload = consent;
    // The name of the audit event already tells a grant from a revocation.
    payload.erase("granted");
    call.audit(granted.get<bool>() ? "operator.view-as.consent-granted" : "operator.view-as.consent-revoked", "", payload);
    return row;
  });
}

Json supportView(ModelStore& store, const Introspection& model, const std::string& tenant, const std::string& reader,
                 std::int64_t unixNow) {
  const std::string name = trim(reader);
  if (name.empty()) throw badInput("the support reader must give their name");
  if (name.size() > kMaxTicketLength) throw badInput("the support reader's name is longer than 120 characters");
  for (unsigned char c : name)
    if (c < ' ' || c == 127) throw badInput("the support reader's name may not hold control characters");

  // Made from the same unixNow that decides whether the grant is open, so the audit entry's time
  // agrees with that decision.
  const std::string at = isoAt(std::chrono::system_clock::time_point(std::chrono::seconds(unixNow)));
  // the consent is read and the look recorded in one transaction: a grant turned off
  // meanwhile is either seen as off or the view lands before it
  std::optional<Json> view = store.atomically([&]() -> std::optional<Json> {
    // The tenant's row is looked up within the tenant under the tenant's own id, hence the same
    // value twice.
    const auto row = store.get(*model.model("Tenant"), tenant, tenant);
    if (!row) throw notFound("Tenant " + tenant);
    const Json raw = row->value("viewAsConsentJson", Json(nullptr));
    const bool open = supportAccessOpen(raw, unixNow);
    const Json consent = raw.is_string() ? Json::parse(raw.get<std::string>(), nullptr, false) : raw;
    Json payload = {{"reader", name}};
    // These fields are copied for a refused look too, so its entry shows which grant had ended.
    // The contains test must come before consent[field], as reading an absent key of a const
    // object is undefined.
    for (const char* field : {"expiresAt", "grantedBy", "ticketRef"})
      if (consent.is_object() && consent.contains(field) && consent[field].is_string()) payload[field] = consent[field];
    // Written before the branch, so that both a view and a refusal leave an entry.
    writeAuditEntry(store, model, tenant,
                    {open ? "operator.view-as.viewed" : "operator.view-as.refused", "operator-view-as:" + name, at, payload});
    // The refusal is returned, not thrown, so that the block ends normally with its audit entry
    // written; the error is raised only after the transaction.
    if (!open) return std::nullopt;
    return Json{{"tenant", {{"id", tenant}, {"name", row->value("name", Json(nullptr))}}},
                {"grant", payload},
                {"departments", store.listAll(*model.model("Department"), tenant)},
                {"requests", store.listAll(*model.model("Request"), tenant)}};
  });
  if (!view)
    throw ServiceError(ErrorKind::Unauthorized,
                       "Not Authorized: this agency has not granted support access, or its grant has ended", "Unauthorized");
  return *view;
}

}  // namespace ledgrove::svc
