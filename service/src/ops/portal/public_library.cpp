// The reading room: every release an agency published to it that could still be handed
// out (sent, not revoked, not expired), newest first, each with fresh file addresses.
#include <algorithm>

#include "core/error.h"
#include "ledgrove/deadlines/tenant_calendar.hpp"
#include "ledgrove/deadlines/zoned_time.hpp"
#include "ops/portal/handlers.h"
#include "ops/portal/portal_tenant.h"
#include "ops/release/release_contents.h"

namespace ledgrove::svc {

namespace {

// One page of the shelf: the addresses of each file are signed on every visit, so a page
// stays small, and the caller follows `nextToken` to the rest.
constexpr std::size_t kPageEntries = 200;

// Where a page starts in the newest-first shelf; the token is the position the last page ended at.
std::size_t pageStart(const Call& call) {
  const std::string token = call.args.trimmed("nextToken");
  if (token.empty()) return 0;
  if (token.size() > 9 || token.find_first_not_of("0123456789") != std::string::npos)
    throw badInput("nextToken is not a page of this listing");
  return static_cast<std::size_t>(std::stoul(token));
}

}  // namespace

std::vector<Json> libraryPackages(const Call& call, const std::string& tenant) {
  return deliverablePackages(call, tenant, {{"publishedToLibrary", {{"eq", true}}}});
}

Json getPublicLibrary(Call& call) {
  const auto tenant = portalTenant(call);
  Json entries = Json::array();
  if (!tenant) return Json{{"entries", entries}, {"expiresIn", nullptr}, {"nextToken", nullptr}};
  const std::string id = textOf(*tenant, "id");
  const std::size_t start = pageStart(call);
  const std::vector<Json> shelf = libraryPackages(call, id);
  Json expiresIn = nullptr;
  std::size_t at = start;
  for (; at < shelf.size() && entries.size() < kPageEntries; ++at) {
    const Json& package = shelf[at];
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
    // the day it went out where the agency is, which the page says in words
    std::string releasedOn;
    if (!releasedAt.empty())
      if (auto local = deadlines::instantToZonedTime(releasedAt, deadlines::tenantTimeZone(*tenant)); local)
        releasedOn = local.value().date;
    // one request may have several releases on the shelf: each entry names its own
    entries.push_back({{"releaseId", textOf(package, "id")},
                       {"displayId", textOf(*request, "displayId")},
                       {"releasedAt", releasedAt.empty() ? Json(nullptr) : Json(releasedAt)},
                       {"releasedOn", releasedOn.empty() ? Json(nullptr) : Json(releasedOn)},
                       {"files", files}});
  }
  return Json{{"entries", entries},
              {"expiresIn", expiresIn},
              {"nextToken", at < shelf.size() ? Json(std::to_string(at)) : Json(nullptr)}};
}

}  // namespace ledgrove::svc
