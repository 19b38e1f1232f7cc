#pragma once
// What the release operations share: what a package holds beyond its model row, when a
// package may still be handed out, and the listing of its files with fresh addresses.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ops/call.h"

namespace ledgrove::svc {

// How long a sent package (and a link issued for it) stays downloadable.
inline constexpr std::chrono::hours kReleaseLifetime{24 * 30};

struct ReleaseContents {
  std::vector<std::string> fileIds;  // in the order they were picked
  std::string feeId, correctingAppealId, correctedReleaseOf;
};

// Inside the write that makes the package.
void keepReleaseContents(ModelStore& store, const std::string& tenant, const std::string& releaseId, const ReleaseContents& c);
std::optional<ReleaseContents> releaseContents(ModelStore& store, const std::string& tenant, const std::string& releaseId);

// The request's clock says delivery waits for a prepayment.
bool releaseHeld(const Json& request);

// Refuses a package that is revoked, not yet sent, or past its expiry (`nowIso` as the
// service writes instants).
void requireDeliverable(const Json& package, const std::string& nowIso);

// The tenant's packages matching `filter` (a model list filter) that may still be handed
// out, the most recently sent first.
std::vector<Json> deliverablePackages(const Call& call, const std::string& tenant, const Json& filter);

// The files of a package as the requester gets them: {ready, files: [{fileId, name,
// contentType, url, external}], expiresIn}. PDFs and pictures are stamped with who they
// are released to, when and from where; other types are handed out as stored. A file that
// is gone, discarded or not clean is left out. An empty stamp hands every file out as stored
// (the reading room, whose copies go to no one in particular).
Json releaseListing(const Deps& deps, const std::string& tenant, const ReleaseContents& contents, const std::string& stamp);

// The operator's revocation: the package is `revoked` with `revokedAt`, its links and
// downloads refused from then on; the revoked row. Refuses an unknown or already revoked one.
Json revokeReleasePackage(ModelStore& store, const Introspection& model, const std::string& tenant, const std::string& releaseId);

// The requester fetched the package's files (`via` says how): counted on the package
// (`downloadCount`, `lastDownloadedAt`, status `downloaded`) with its audit entry, in one write.
void countRequesterDownload(ModelStore& store, const Introspection& model, const std::string& tenant, const Json& package,
                            std::size_t files, const char* via, const std::string& nowIso);

// "Released to <whom> - <when> - <address>".
std::string releaseStamp(const std::string& recipient, const std::string& nowIso, const std::string& peer);

}  // namespace ledgrove::svc
