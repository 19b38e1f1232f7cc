// What a portal page needs before it shows anything: the agency's branding and intake
// fields and which public pages it offers. An address no agency answers for is not an
// error; the page then says the portal is unavailable.
#include "ops/portal/handlers.h"
#include "ops/portal/portal_tenant.h"

namespace ledgrove::svc {

namespace {

// A stored JSON field as the page reads it: the parsed document, or null when unset or broken.
Json storedDocument(const Json& tenant, const char* field) {
  auto it = tenant.find(field);
  if (it == tenant.end() || it->is_null()) return nullptr;
  if (!it->is_string()) return *it;
  Json parsed = Json::parse(it->get<std::string>(), nullptr, false);
  return parsed.is_discarded() ? Json(nullptr) : parsed;
}

}  // namespace

// A page on an address that is neither a portal path nor a portal subdomain asks whose it is.
Json getPublicPortalHost(Call& call) {
  const std::string slug = customPortalSlug(call);
  return slug.empty() ? Json(nullptr) : Json(slug);
}

Json getPublicPortalConfig(Call& call) {
  const auto tenant = portalTenant(call);
  if (!tenant) {
    return Json{{"branding", nullptr},
                {"intakeFields", nullptr},
                {"requesterStatusPageEnabled", false},
                {"libraryPublishingEnabled", false},
                {"tenantResolved", false}};
  }
  const std::string id = tenant->value("id", "");
  return Json{{"branding", storedDocument(*tenant, "portalBrandingJson")},
              {"intakeFields", storedDocument(*tenant, "intakeFieldsJson")},
              {"requesterStatusPageEnabled", tenant->value("requesterStatusPageEnabled", Json(false)) == Json(true)},
              {"libraryPublishingEnabled", !libraryPackages(call, id).empty()},
              {"tenantResolved", true}};
}

}  // namespace ledgrove::svc
