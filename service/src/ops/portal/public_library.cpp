// The agency's reading room: every release its staff published, newest first, with fresh
// download addresses. It names the request's reference and nothing else of it.
#include <algorithm>
#include <string>

#include "ops/portal/handlers.h"
#include "ops/portal/portal_tenant.h"
#include "ops/release/release_contents.h"
#include "storage/object_store.h"

namespace ledgrove::svc {

namespace {

std::string textOf(const Json& row, const char* field) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Json getPublicLibrary(Call& call) {
  const auto agency = portalTenant(call);
  if (!agency) throw portalNotFound();
  const auto tenant = agency->value("id", std::string());
  ModelStore& store = call.store();
  const ModelDef& packages = call.model("ReleasePackage");
  PageRequest published;
  published.filter = {{"publishedToLibrary", {{"eq", true}}}};
  published.limit = 500;
  std::vector<Json> rows;
  for (;;) {
    Page page = store.list(packages, tenant, published);
    for (Json& r : page.rows)
      // a revoked release leaves the reading room with everything else it handed out
      if (textOf(r, "status") != "revoked" && textOf(r, "revokedAt").empty() && !textOf(r, "sentAt").empty())
        rows.push_back(std::move(r));
    if (!page.next) break;
    published.after = page.next;
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) { return textOf(a, "sentAt") > textOf(b, "sentAt"); });

  Json entries = Json::array();
  for (const Json& package : rows) {
    auto request = store.get(call.model("Request"), tenant, textOf(package, "requestId"));
    const std::string displayId = request ? textOf(*request, "displayId") : std::string();
    if (displayId.empty()) continue;
    const auto contents = releaseContents(store, tenant, textOf(package, "id"));
    Json files = contents ? releaseListing(call.deps, tenant, *contents, "")["files"] : Json::array();
    entries.push_back({{"displayId", displayId}, {"releasedAt", textOf(package, "sentAt").substr(0, 10)}, {"files", files}});
  }
  return Json{{"entries", entries}, {"expiresIn", ObjectStorage::kDownloadSeconds}};
}

}  // namespace ledgrove::svc
