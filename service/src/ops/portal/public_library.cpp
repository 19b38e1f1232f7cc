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

std::string textOf(const Json& row, const char* field) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::vector<Json> libraryPackages(const Call& call, const std::string& tenant) {
  PageRequest req;
  req.filter = {{"publishedToLibrary", {{"eq", true}}}};
  req.limit = 500;
  std::vector<Json> shelf;
  for (;;) {
    Page page = call.store().list(call.model("ReleasePackage"), tenant, req);
    for (Json& package : page.rows) {
      try {
        requireDeliverable(package, call.now());
      } catch (const ServiceError&) {
        continue;
      }
      shelf.push_back(std::move(package));
    }
    if (!page.next) break;
    req.after = page.next;
  }
  std::stable_sort(shelf.begin(), shelf.end(), [](const Json& a, const Json& b) { return textOf(a, "sentAt") > textOf(b, "sentAt"); });
  return shelf;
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
      const Json listing = releaseListing(call.deps, id, *contents, releaseStamp("the public reading room", call.now(), call.principal.peer));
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
