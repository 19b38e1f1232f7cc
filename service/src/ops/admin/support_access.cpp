// Time-limited, read-only support access: the agency's consent, with the instant it ends.
#include <chrono>

#include "core/error.h"
#include "core/util.h"
#include "domain/announcements.h"
#include "ops/admin/integrations.h"

namespace ledgrove::svc {

namespace {

// the longest grant the agency can give; access never stands open without an end
constexpr std::int64_t kMaxMinutes = 480;
constexpr std::size_t kMaxTicketLength = 120;

// Who granted it, as the agency knows them: their member e-mail or name, else their id.
std::string granterOf(const Call& call) {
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

bool supportAccessOpen(const Json& viewAsConsent, std::int64_t unixNow) {
  const Json consent = viewAsConsent.is_string() ? Json::parse(viewAsConsent.get<std::string>(), nullptr, false) : viewAsConsent;
  if (!consent.is_object()) return false;
  auto granted = consent.find("granted");
  if (granted == consent.end() || !granted->is_boolean() || !granted->get<bool>()) return false;
  auto expires = consent.find("expiresAt");
  if (expires == consent.end() || !expires->is_string()) return false;
  const auto until = parseIsoInstant(expires->get<std::string>());
  return until && *until > unixNow;
}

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
    if (!minutes.is_number_integer()) throw badInput("durationMinutes is required to grant support access");
    const std::int64_t m = minutes.get<std::int64_t>();
    if (m < 1 || m > kMaxMinutes) throw badInput("durationMinutes must be between 1 and 480");
    consent["expiresAt"] = isoAt(call.deps.clock.now() + std::chrono::minutes(m));
    consent["grantedBy"] = granterOf(call);
  }
  if (!ticketRef.empty()) consent["ticketRef"] = ticketRef;

  return call.write([&] {
    call.requireRow("Tenant", call.tenant());
    Json row = call.store().update(call.model("Tenant"), call.tenant(),
                                   {{"id", call.tenant()}, {"viewAsConsentJson", consent.dump()}}, nullptr);
    Json payload = consent;
    payload.erase("granted");
    call.audit(granted.get<bool>() ? "operator.view-as.consent-granted" : "operator.view-as.consent-revoked", "", payload);
    return row;
  });
}

}  // namespace ledgrove::svc
