#include "ops/portal/portal_tenant.h"

#include "core/util.h"

namespace ledgrove::svc {

namespace {

// The portal's own slug rule: 1 to 63 of a-z, 0-9 and inner hyphens.
bool plausibleSlug(const std::string& s) {
  if (s.empty() || s.size() > 63 || s.front() == '-' || s.back() == '-') return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

std::optional<std::string> portalTenant(ModelStore& store, const std::string& slug) {
  if (!plausibleSlug(slug)) return std::nullopt;
  auto db = store.pool().acquire();
  auto st = db->prepare("SELECT id FROM \"m_Tenant\" WHERE \"portalSlug\" = ? LIMIT 2");
  st.bind(1, slug);
  if (!st.step()) return std::nullopt;
  std::string id = st.text(0);
  // two agencies claiming one slug answer for neither
  if (st.step()) return std::nullopt;
  return id;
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
