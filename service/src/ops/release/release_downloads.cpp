// Downloads of a sent release: staff fetch fresh addresses for themselves; the requester
// redeems the one-click link mailed to them. Stamped copies name who they went to.
#include <map>
#include <mutex>
#include <string>

#include "core/error.h"
#include "core/util.h"
#include "ops/files/file_record.h"
#include "ops/release/handlers.h"
#include "ops/release/release_contents.h"
#include "store/audit_trail.h"

namespace ledgrove::svc {

namespace {

// One answer for every link that does not open, so a guess learns nothing about which part was wrong.
ServiceError linkUnavailable() { return {ErrorKind::NotFound, "This link is no longer available.", "NotFound"}; }

struct ReleaseLink {
  std::string tenant, releaseId, email, secretHash;
  std::int64_t expiresAt = 0;
};

std::optional<ReleaseLink> findLink(ModelStore& store, const std::string& id) {
  auto db = store.pool().acquire();
  auto st = db->prepare("SELECT tenantId, releaseId, email, secretHash, expiresAt FROM release_links WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return ReleaseLink{st.text(0), st.text(1), st.text(2), st.text(3), st.int64(4)};
}

// The openings still going on, by package and opener: when each last fetched. Kept in
// memory: an opening outlives no restart, and the oldest are dropped as new ones come.
class Openings {
 public:
  // Whether this fetch starts a new opening.
  bool fresh(const std::string& key, std::int64_t now) {
    std::lock_guard lock(mutex_);
    for (auto it = last_.begin(); it != last_.end();)
      it = now - it->second >= kOpeningSessionSeconds ? last_.erase(it) : std::next(it);
    const bool isNew = !last_.count(key);
    last_[key] = now;
    return isNew;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::int64_t> last_;
};

Openings& openings() {
  static Openings o;
  return o;
}

}  // namespace

void countRequesterDownload(ModelStore& store, const Introspection& model, const std::string& tenant, const Json& package,
                            std::size_t files, const char* via, const std::string& opener, const std::string& nowIso,
                            std::int64_t now) {
  // a fetch that handed nothing out downloaded nothing
  if (files == 0) return;
  const std::string releaseId = textOf(package, "id");
  if (!openings().fresh(tenant + "\x1f" + releaseId + "\x1f" + via + "\x1f" + opener, now)) return;
  const std::string status = textOf(package, "status");
  const std::int64_t count =
      package.value("downloadCount", Json(0)).is_number_integer() ? package["downloadCount"].get<std::int64_t>() : 0;
  store.atomically([&] {
    store.update(*model.model("ReleasePackage"), tenant,
                 {{"id", releaseId}, {"status", "downloaded"}, {"downloadCount", count + 1}, {"lastDownloadedAt", nowIso}},
                 {{"status", {{"eq", status}}}});
    writeAuditEntry(store, model, tenant,
                    {"release.downloaded",
                     "requester",
                     nowIso,
                     {{"releaseId", releaseId}, {"files", files}, {"via", via}},
                     textOf(package, "requestId")});
  });
}

Json getReleaseDownloadUrl(Call& call) {
  const std::string releaseId = call.args.string("releaseId");
  const Json package = call.requireRow("ReleasePackage", releaseId);
  requireDeliverable(package, call.now());
  const auto contents = releaseContents(call.store(), call.tenant(), releaseId);
  if (!contents) throw badInput("release " + releaseId + " holds no files");
  const Json listing =
      releaseListing(call.deps, call.tenant(), *contents,
                     {releaseId, "staff:" + call.principal.sub, releaseStamp(viewerName(call), call.now(), call.principal.peer)});
  call.write([&] {
    call.audit("release.staff-downloaded", textOf(package, "requestId"),
               {{"releaseId", releaseId}, {"files", listing["files"].size()}});
  });
  // the staff download answers `urls`; the entries carry the listing's fields too
  return Json{{"urls", listing["files"]}, {"expiresIn", listing["expiresIn"]}};
}

// What each package was made of, as the service recorded it when the package was assembled:
// {releases: [{releaseId, requestId, fileIds, correctingAppealId?}]}, for one request or for
// the whole tenant.
Json listReleaseContents(Call& call) {
  const std::string requestId = call.args.string("requestId");
  std::map<std::string, std::string> requestOf;
  PageRequest page;
  if (!requestId.empty()) page.keyEquals = {{"requestId", requestId}};
  page.limit = 500;
  for (;;) {
    Page p = call.store().list(call.model("ReleasePackage"), call.tenant(), page);
    for (const auto& r : p.rows) requestOf[textOf(r, "id")] = textOf(r, "requestId");
    if (!p.next) break;
    page.after = p.next;
  }
  Json releases = Json::array();
  for (auto& [releaseId, contents] : allReleaseContents(call.store(), call.tenant())) {
    auto it = requestOf.find(releaseId);
    if (it == requestOf.end()) continue;
    Json entry = {{"releaseId", releaseId}, {"requestId", it->second}, {"fileIds", contents.fileIds}};
    if (!contents.correctingAppealId.empty()) entry["correctingAppealId"] = contents.correctingAppealId;
    releases.push_back(std::move(entry));
  }
  return Json{{"releases", std::move(releases)}};
}

Json getReleaseReview(Call& call) {
  if (call.args.string("op") != "view") throw badInput("op must be view");
  const std::string token = call.args.trimmed("token");
  const std::string secret = call.args.trimmed("redeemSecret");
  if (token.empty() || secret.empty() || token.size() > 64 || secret.size() > 128) throw linkUnavailable();
  const auto link = findLink(call.store(), token);
  // an unknown link still pays for the comparison, so timing tells no more than the answer
  const std::string expected = link ? link->secretHash : std::string(64, '0');
  const bool matches = constantTimeEqual(hexEncode(sha256(secret)), expected);
  if (!link || !matches || link->expiresAt <= call.unixNow()) throw linkUnavailable();

  ModelStore& store = call.store();
  const ModelDef& packages = call.model("ReleasePackage");
  const auto package = store.get(packages, link->tenant, link->releaseId);
  if (!package) throw linkUnavailable();
  try {
    requireDeliverable(*package, call.now());
  } catch (const ServiceError&) {
    throw linkUnavailable();
  }
  const auto contents = releaseContents(store, link->tenant, link->releaseId);
  if (!contents) throw linkUnavailable();
  const Json listing = releaseListing(
      call.deps, link->tenant, *contents,
      {link->releaseId, "requester:" + lowerAscii(link->email), releaseStamp(link->email, call.now(), call.principal.peer)});

  countRequesterDownload(store, call.deps.model, link->tenant, *package, listing["files"].size(), "review-link", token,
                         call.now(), call.unixNow());
  return listing;
}

}  // namespace ledgrove::svc
