// A requester looks up their own request with its reference and the e-mail address they
// filed it with, and fetches the records released to them. Both must match; whatever does
// not match answers exactly as a request that does not exist (the same for an unknown
// agency, one that does not offer the look-up, and a request filed without an e-mail), and
// the answer carries only the status and the statutory dates, nothing else of the request.
#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "core/error.h"
#include "core/util.h"
#include "ops/portal/handlers.h"
#include "ops/portal/portal_tenant.h"
#include "ops/release/release_contents.h"

namespace ledgrove::svc {

namespace {

constexpr std::size_t kMaxReference = 64;
constexpr std::size_t kMaxEmail = 320;

std::string textOf(const Json& row, const char* field) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Verified {
  std::string tenant;
  Json request;
};

// The request whose reference and filing address are the ones given, of the portal's agency.
std::optional<Verified> verifiedRequest(const Call& call) {
  const std::string reference = call.args.trimmed("displayId");
  const std::string email = lowerAscii(call.args.trimmed("requesterEmail"));
  if (reference.empty() || email.empty() || reference.size() > kMaxReference || email.size() > kMaxEmail) return std::nullopt;
  const auto agency = portalTenant(call);
  if (!agency || agency->value("requesterStatusPageEnabled", Json(false)) != Json(true)) return std::nullopt;
  const std::string tenant = agency->value("id", "");
  PageRequest lookup;
  lookup.filter = {{"displayId", {{"eq", reference}}}};
  lookup.limit = 1;
  const auto rows = call.store().list(call.model("Request"), tenant, lookup).rows;
  // a request filed without an address is never found online
  const std::string filed = rows.empty() ? std::string() : lowerAscii(trim(textOf(rows.front(), "requesterEmail")));
  if (filed.empty() || !constantTimeEqual(filed, email)) return std::nullopt;
  return Verified{tenant, rows.front()};
}

Json dateOrNull(const Json& row, const char* field) {
  const std::string v = textOf(row, field);
  return v.empty() ? Json(nullptr) : Json(v);
}

}  // namespace

Json getPublicRequestStatus(Call& call) {
  const auto found = verifiedRequest(call);
  if (!found)
    return Json{{"found", false}, {"displayId", nullptr}, {"status", nullptr}, {"initialResponseDue", nullptr},
                {"substantiveResponseDue", nullptr}, {"appealWindowEnds", nullptr}};
  const Json& r = found->request;
  return Json{{"found", true},
              {"displayId", textOf(r, "displayId")},
              {"status", textOf(r, "status")},
              {"initialResponseDue", dateOrNull(r, "initialResponseDue")},
              {"substantiveResponseDue", dateOrNull(r, "substantiveResponseDue")},
              {"appealWindowEnds", dateOrNull(r, "appealWindowEnds")}};
}

Json getPublicReleaseDownload(Call& call) {
  Json answer = {{"ready", false}, {"files", Json::array()}, {"expiresIn", nullptr}};
  const auto found = verifiedRequest(call);
  if (!found) return answer;
  PortalCall portal(call, found->tenant, Json::object());
  const Call& scoped = portal.call;
  const std::string requestId = textOf(found->request, "id");
  const std::string email = lowerAscii(call.args.trimmed("requesterEmail"));

  std::vector<Json> packages;
  for (Json& p : scoped.rowsOfRequest("ReleasePackage", requestId)) {
    try {
      requireDeliverable(p, call.now());
    } catch (const ServiceError&) {
      continue;
    }
    packages.push_back(std::move(p));
  }
  // the newest release first; a file sent again in a later one is listed once
  std::stable_sort(packages.begin(), packages.end(),
                   [](const Json& a, const Json& b) { return textOf(a, "sentAt") > textOf(b, "sentAt"); });
  std::set<std::string> listed;
  const std::string stamp = releaseStamp(email, call.now(), call.principal.peer);
  for (const Json& package : packages) {
    const auto contents = releaseContents(call.store(), found->tenant, textOf(package, "id"));
    if (!contents) continue;
    const Json listing = releaseListing(call.deps, found->tenant, *contents, stamp);
    std::size_t added = 0;
    for (const Json& f : listing["files"])
      if (listed.insert(textOf(f, "fileId")).second) {
        answer["files"].push_back(f);
        ++added;
      }
    answer["expiresIn"] = listing["expiresIn"];
    if (added > 0) countRequesterDownload(call.store(), call.deps.model, found->tenant, package, added, "status-page", call.now());
  }
  answer["ready"] = !answer["files"].empty();
  return answer;
}

}  // namespace ledgrove::svc
