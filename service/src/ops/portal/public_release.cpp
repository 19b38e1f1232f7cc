// The requester's records on the status page: the newest release of their own request
// that can still be handed out, with fresh addresses, counted as a download like the
// one-click link. No release yet is an answer (`ready` false), not an error.
#include <algorithm>

#include "core/error.h"
#include "core/util.h"
#include "ops/portal/handlers.h"
#include "ops/release/release_contents.h"

namespace ledgrove::svc {

namespace {

Json nothingReleased() { return Json{{"ready", false}, {"files", Json::array()}, {"expiresIn", nullptr}}; }

std::optional<Json> newestDeliverable(const Call& call, const std::string& tenant, const std::string& requestId) {
  auto packages = deliverablePackages(call, tenant, {{"requestId", {{"eq", requestId}}}});
  if (packages.empty()) return std::nullopt;
  return std::move(packages.front());
}

}  // namespace

Json getPublicReleaseDownload(Call& call) {
  const auto request = requestersOwnRequest(call, call.args.string("displayId"), call.args.string("requesterEmail"));
  if (!request) return nothingReleased();
  const std::string tenant = textOf(*request, "tenantId");
  const std::string requestId = textOf(*request, "id");
  const auto package = newestDeliverable(call, tenant, requestId);
  if (!package) return nothingReleased();
  const std::string releaseId = textOf(*package, "id");
  const auto contents = releaseContents(call.store(), tenant, releaseId);
  if (!contents) return nothingReleased();
  const std::string email = textOf(*request, "requesterEmail");
  const std::string recipient = "requester:" + lowerAscii(email);
  const Json listing = releaseListing(call.deps, tenant, *contents, {releaseId, recipient, releaseStamp(email, call.now(), call.principal.peer)});

  countRequesterDownload(call.store(), call.deps.model, tenant, *package, listing["files"].size(), "status-page", recipient, call.now(),
                         call.unixNow());
  return listing;
}

}  // namespace ledgrove::svc
