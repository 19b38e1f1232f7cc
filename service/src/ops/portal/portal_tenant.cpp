/*
 * Settles which agency a public portal call belongs to and builds the caller that acts for it.
 * portalTenant takes the first non-empty slug from the argument, customPortalSlug and hostSlug, in
 * that order, then reads the Tenant row under it. Once the tenant is known, portalCaller makes the
 * principal that PortalCall runs with.
 */
#include "ops/portal/portal_tenant.h"

#include <algorithm>
#include <cctype>

#include "core/util.h"
#include "ops/admin/integrations.h"

namespace ledgrove::svc {

bool isPortalSlug(std::string_view text) {
  if (text.empty() || text.size() > 63 || text.front() == '-' || text.back() == '-') return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string originHost(std::string_view origin) {
  const std::string lowered = lowerAscii(trim(origin));
  std::string_view rest = lowered;
  for (std::string_view scheme : {"https://", "http://"})
    if (rest.substr(0, scheme.size()) == scheme) {
      rest.remove_prefix(scheme.size());
      const std::size_t end = rest.find_first_of(":/?#");
      // Without a port or path, end is npos and substr keeps the whole rest.
      return std::string(rest.substr(0, end));
    }
  return "";
}

std::string hostSlug(std::string_view host) {
  if (host.empty() || host.front() == '[') return "";
  if (std::all_of(host.begin(), host.end(), [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); }))
    return "";
  // "town.example.gov" has two dots and gives "town"; "example.gov" has one and gives nothing.
  if (std::count(host.begin(), host.end(), '.') < 2) return "";
  const std::string_view label = host.substr(0, host.find('.'));
  return isPortalSlug(label) ? std::string(label) : "";
}

std::string customPortalSlug(const Call& call) {
  for (const std::string& host : {call.principal.originHost, call.principal.host})
    if (std::string agency = customDomainAgency(call.store(), call.deps.model, host); !agency.empty()) return agency;
  return "";
}

std::optional<Json> portalTenant(const Call& call) {
  std::string slug = lowerAscii(call.args.trimmed("slug"));
  if (slug.empty()) slug = customPortalSlug(call);
  if (slug.empty()) slug = hostSlug(call.principal.originHost);
  // A malformed slug argument ends here, since the fallbacks run only for an empty one.
  if (!isPortalSlug(slug)) return std::nullopt;
  // an agency's tenant id is its portal slug, fixed when the agency is added
  auto tenant = call.store().get(call.model("Tenant"), slug, slug);
  // A row without portalSlug yields null, which never equals the slug string.
  if (!tenant || tenant->value("portalSlug", Json()) != Json(slug)) return std::nullopt;
  return tenant;
}

Principal portalCaller(const std::string& tenant, const std::string& peer) {
  Principal p;
  p.kind = Principal::Kind::ApiKey;
  p.tenantId = tenant;
  p.sub = p.username = "portal";
  p.peer = peer;
  return p;
}

}  // namespace ledgrove::svc
