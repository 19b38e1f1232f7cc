// The requester's records on the status page: every release of their own request that can
// still be handed out, newest first, each with what it holds now and with fresh addresses.
// A release that hands out a file is counted as a download, as the one-click link is. No
// release yet is an answer (`ready` false), not an error; `correcting` says an appeal sent
// files of a release back to review, so a corrected release is being prepared.
#include <set>

#include "core/error.h"
#include "core/util.h"
#include "ops/files/file_record.h"
#include "ops/portal/handlers.h"
#include "ops/release/release_contents.h"
#include "storage/object_store.h"

namespace ledgrove::svc {

namespace {

Json nothingReleased() { return Json{{"ready", false}, {"files", Json::array()}, {"expiresIn", nullptr}, {"correcting", false}}; }

}  // namespace

Json getPublicReleaseDownload(Call& call) {
  const auto request = requestersOwnRequest(call, call.args.string("displayId"), call.args.string("requesterEmail"));
  if (!request) return nothingReleased();
  const std::string tenant = textOf(*request, "tenantId");
  const std::string requestId = textOf(*request, "id");
  const std::string email = textOf(*request, "requesterEmail");
  const std::string recipient = "requester:" + lowerAscii(email);

  Json files = Json::array();
  std::set<std::string> listed;  // a file two releases hold is listed once, with the newer
  bool correcting = false;
  for (const Json& package : deliverablePackages(call, tenant, {{"requestId", {{"eq", requestId}}}})) {
    const std::string releaseId = textOf(package, "id");
    const auto contents = releaseContents(call.store(), tenant, releaseId);
    if (!contents) continue;
    correcting = correcting || backInReview(call, tenant, *contents);
    const Json listing = releaseListing(call.deps, tenant, *contents,
                                        {releaseId, recipient, releaseStamp(email, call.now(), call.principal.peer)});
    countRequesterDownload(call.store(), call.deps.model, tenant, package, listing["files"].size(), "status-page", recipient,
                           call.now(), call.unixNow());
    for (const Json& f : listing["files"])
      if (listed.insert(textOf(f, "fileId")).second) files.push_back(f);
  }
  if (files.empty()) {
    Json answer = nothingReleased();
    answer["correcting"] = correcting;
    return answer;
  }
  return Json{
      {"ready", true}, {"files", std::move(files)}, {"expiresIn", ObjectStorage::kDownloadSeconds}, {"correcting", correcting}};
}

}  // namespace ledgrove::svc
