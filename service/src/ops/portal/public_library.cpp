// The reading room: every release an agency published to it that could still be handed
// out (sent, not revoked, not expired), newest first, each with fresh file addresses.
#include <algorithm>

#include "core/error.h"
#include "ops/portal/handlers.h"
#include "ops/portal/portal_tenant.h"
#include "ops/release/release_contents.h"

namespace ledgrove::svc {

namespace {

// Enough for any agency's shelf; the addresses of each file are signed on every visit.
constexpr std::size_t kMaxEntries = 200;

}  // namespace

std::vector<Json> libraryPackages(const Call& call, const std::string& tenant) {
  return deliverablePackages(call, tenant, {{"publishedToLibrary", {{"eq", true}}}});
}

Json getPublicLibrary(Call& call) {
  const auto tenant = portalTenant(call);
  Json entries = Json::array();
  if (!tenant) return Json{{"entries", entries}, {"expiresIn", nullptr}};
  const std::string id = textOf(*tenant, "id");
  Json expiresIn = nullptr;
  for (const Json& package : libraryPackages(call, id)) {
    if (entries.size() >= kMaxEntries) break;
    const auto request = call.store().get(call.model("Request"), id, textOf(package, "requestId"));
    const auto contents = releaseContents(call.store(), id, textOf(package, "id"));
    if (!request || textOf(*request, "displayId").empty()) continue;
    Json files = Json::array();
    if (contents) {
      // handed out as stored: a copy stamped per visit would go to no one and pile up on disk
      const Json listing = releaseListing(call.deps, id, *contents, ReleaseStamp{});
      files = listing.value("files", Json::array());
      if (expiresIn.is_null()) expiresIn = listing.value("expiresIn", Json());
    }
    const std::string releasedAt = textOf(package, "sentAt");
    entries.push_back({{"displayId", textOf(*request, "displayId")},
                       {"releasedAt", releasedAt.empty() ? Json(nullptr) : Json(releasedAt)},
                       {"files", files}});
  }
  return Json{{"entries", entries}, {"expiresIn", expiresIn}};
}

}  // namespace ledgrove::svc
