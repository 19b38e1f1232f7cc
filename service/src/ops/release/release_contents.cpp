/*
 * Records which files a release package holds, judges whether a file or package may go out, and
 * builds the list of addresses a recipient downloads from. The file ids live in the
 * release_contents table, apart from the ReleasePackage row. At hand-out each id is judged again
 * through handedOutFile and releaseRefusal, then gets a stamped copy where one can be drawn,
 * within the limits of the shared StampingSlots. releaseListing checks neither payment nor
 * revocation; those rules sit in releaseHeld and requireDeliverable.
 */
#include "ops/release/release_contents.h"

#include <algorithm>

#include "content/document_render.h"
#include "core/bounded_json.h"
#include "core/error.h"
#include "core/util.h"
#include "ops/files/file_record.h"
#include "storage/object_store.h"
#include "store/audit_trail.h"

namespace ledgrove::svc {

namespace {

// The outside address an external-link record points at.
std::string externalAddress(const Json& file) {
  Json meta = file.value("threadMetaJson", Json(nullptr));
  if (meta.is_string()) meta = Json::parse(meta.get<std::string>(), nullptr, false);
  if (!meta.is_object() || !meta.contains("externalReference") || !meta["externalReference"].is_object()) return "";
  return textOf(meta["externalReference"], "deepLink");
}

// What a package's file stands for at hand-out time: itself while release-ready; once a
// blacked-out copy is paired with it, that copy, so long as the original was not decided
// otherwise since (withheld, reopened); else nothing.
std::optional<Json> handedOutFile(const Deps& deps, const std::string& tenant, const std::string& id) {
  const ModelDef& files = *deps.model.model("FileNode");
  auto file = deps.store.get(files, tenant, id);
  if (!file) return std::nullopt;
  if (const std::string copyId = textOf(*file, "pairedRedactedId"); !copyId.empty()) {
    const std::string state = textOf(*file, "state");
    // locked_internal passes here though releaseRefusal would refuse it: the original itself stays
    // in, and only its copy goes out.
    if (state != "locked_internal" && state != "cleared" && state != "redacted") return std::nullopt;
    auto copy = deps.store.get(files, tenant, copyId);
    if (!copy || textOf(*copy, "pairedOriginalId") != id || textOf(*copy, "requestId") != textOf(*file, "requestId"))
      return std::nullopt;
    file = std::move(copy);
  }
  // The copy takes the same test as a lone file; one that has a blacked-out copy of its own is
  // refused, so pairing is followed one step only.
  if (!releaseRefusal(*file).empty()) return std::nullopt;
  return file;
}

}  // namespace

// An empty answer means the file may go out; otherwise the text names the first rule it breaks:
// state, then pairing, then virus check.
std::string releaseRefusal(const Json& file) {
  const std::string id = textOf(file, "id");
  const std::string state = textOf(file, "state");
  if (state != "cleared" && state != "redacted") return "file " + id + " is not cleared or blacked out";
  if (!textOf(file, "pairedRedactedId").empty()) return "file " + id + " has a blacked-out copy; release the copy instead";
  const std::string scan = textOf(file, "scanState");
  // External records need no clean scan, as releaseListing hands out their address and not stored
  // bytes. For the others an empty scan state is refused too.
  if (textOf(file, "channel") != "external" && scan != "clean")
    return "file " + id + (scan == "infected" ? " is infected" : " has not passed its virus check");
  return "";
}

void keepReleaseContents(ModelStore& store, const std::string& tenant, const std::string& releaseId, const ReleaseContents& c) {
  auto db = store.pool().acquire();
  auto st = db->prepare(
      "INSERT INTO release_contents (tenantId, releaseId, fileIdsJson, feeId, correctingAppealId, correctedReleaseOf)"
      " VALUES (?, ?, ?, ?, ?, ?)");
  auto orNull = [](const std::string& s) -> SqlValue { return s.empty() ? SqlValue(nullptr) : SqlValue(s); };
  st.bindAll(
      {tenant, releaseId, Json(c.fileIds).dump(), orNull(c.feeId), orNull(c.correctingAppealId), orNull(c.correctedReleaseOf)});
  st.step();
}

// No row gives nullopt, while a row whose id list cannot be read gives contents with no files; a
// caller can tell the two apart.
std::optional<ReleaseContents> releaseContents(ModelStore& store, const std::string& tenant, const std::string& releaseId) {
  auto db = store.pool().acquire();
  auto st = db->prepare(
      "SELECT fileIdsJson, COALESCE(feeId, ''), COALESCE(correctingAppealId, ''), COALESCE(correctedReleaseOf, '')"
      " FROM release_contents WHERE tenantId = ? AND releaseId = ?");
  st.bindAll({tenant, releaseId});
  if (!st.step()) return std::nullopt;
  ReleaseContents c;
  const Json ids = Json::parse(st.text(0), nullptr, false);
  if (ids.is_array())
    for (const auto& id : ids)
      if (id.is_string()) c.fileIds.push_back(id.get<std::string>());
  c.feeId = st.text(1);
  c.correctingAppealId = st.text(2);
  c.correctedReleaseOf = st.text(3);
  return c;
}

// Looks at each file and at the blacked-out copy paired with it. The appeal id alone is not
// enough: once the state moves on from review or redaction, the file no longer counts.
bool backInReview(const Call& call, const std::string& tenant, const ReleaseContents& contents) {
  const ModelDef& files = call.model("FileNode");
  auto waiting = [](const Json& f) {
    const std::string state = textOf(f, "state");
    return !textOf(f, "reopenedByAppealId").empty() && (state == kPendingReview || state == "needs_redaction");
  };
  for (const std::string& id : contents.fileIds) {
    const auto file = call.store().get(files, tenant, id);
    if (!file) continue;
    if (waiting(*file)) return true;
    if (const std::string copyId = textOf(*file, "pairedRedactedId"); !copyId.empty())
      if (const auto copy = call.store().get(files, tenant, copyId); copy && waiting(*copy)) return true;
  }
  return false;
}

// Works in two passes: the first collects the tenant's releases that hold one of the given files,
// the second asks whether their packages still stand. An empty set gives false.
bool inUnrevokedRelease(const Call& call, const std::set<std::string>& fileIds) {
  std::vector<std::string> holding;
  {
    auto db = call.store().pool().acquire();
    auto st = db->prepare("SELECT releaseId, fileIdsJson FROM release_contents WHERE tenantId = ?");
    st.bind(1, call.tenant());
    while (st.step()) {
      const Json ids = Json::parse(st.text(1), nullptr, false);
      if (!ids.is_array()) continue;
      for (const auto& id : ids)
        if (id.is_string() && fileIds.count(id.get<std::string>())) {
          holding.push_back(st.text(0));
          break;
        }
    }
  }
  for (const std::string& releaseId : holding) {
    const auto package = call.findRow("ReleasePackage", releaseId);
    if (package && textOf(*package, "status") != "revoked" && textOf(*package, "revokedAt").empty()) return true;
  }
  return false;
}

std::vector<std::pair<std::string, ReleaseContents>> allReleaseContents(ModelStore& store, const std::string& tenant) {
  auto db = store.pool().acquire();
  auto st = db->prepare(
      "SELECT releaseId, fileIdsJson, COALESCE(feeId, ''), COALESCE(correctingAppealId, ''), COALESCE(correctedReleaseOf, '')"
      " FROM release_contents WHERE tenantId = ? ORDER BY releaseId");
  st.bindAll({tenant});
  std::vector<std::pair<std::string, ReleaseContents>> out;
  while (st.step()) {
    ReleaseContents c;
    const Json ids = Json::parse(st.text(1), nullptr, false);
    if (ids.is_array())
      for (const auto& id : ids)
        if (id.is_string()) c.fileIds.push_back(id.get<std::string>());
    // Columns sit one place later than in releaseContents, since releaseId comes first in this
    // select.
    c.feeId = st.text(2);
    c.correctingAppealId = st.text(3);
    c.correctedReleaseOf = st.text(4);
    out.emplace_back(st.text(0), std::move(c));
  }
  return out;
}

// Two things hold a delivery: the flag in the request's clock state, or a fee in status demanded.
// A pending fee does not, though heldRefusal names it as unpaid.
bool releaseHeld(const Call& call, const Json& request) {
  Json state = request.value("clockStateJson", Json(nullptr));
  if (state.is_string()) state = Json::parse(state.get<std::string>(), nullptr, false);
  if (state.is_object() && state.value("releaseHeld", false) == true) return true;
  const auto fees = call.rowsOfRequest("Fee", textOf(request, "id"));
  return std::any_of(fees.begin(), fees.end(), [](const Json& fee) { return textOf(fee, "status") == "demanded"; });
}

// 1250 gives "$12.50", 5 gives "$0.05" and -305 gives "-$3.05": the sign is taken off before
// dividing, and single-digit cents get a leading zero.
std::string moneyText(std::int64_t cents) {
  const std::int64_t whole = cents < 0 ? -cents : cents;
  const std::string part = std::to_string(whole % 100);
  return std::string(cents < 0 ? "-" : "") + "$" + std::to_string(whole / 100) + "." + (part.size() < 2 ? "0" : "") + part;
}

// Words the refusal but does not decide whether there is a hold. Undated fees of 2500 and 500
// cents read "the $25.00 fee, the $5.00 fee"; with no open fee, as when only the clock flag holds,
// the bracket is left out.
std::string heldRefusal(const Call& call, const Json& request) {
  std::string unpaid;
  for (const Json& fee : call.rowsOfRequest("Fee", textOf(request, "id"))) {
    const std::string status = textOf(fee, "status");
    if (status != "demanded" && status != "pending") continue;
    const Json amount = fee.value("amountCents", Json(0));
    std::string one = "the " + moneyText(amount.is_number_integer() ? amount.get<std::int64_t>() : 0) + " fee";
    if (const std::string on = textOf(fee, "demandedAt"); status == "demanded" && !on.empty()) one += " demanded on " + on;
    unpaid += (unpaid.empty() ? "" : ", ") + one;
  }
  return "delivery is on hold until prepayment is received" + (unpaid.empty() ? std::string() : " (unpaid: " + unpaid + ")") +
         " — record the payment or waive the fee in Fees above";
}

// The order picks the message: a revoked release says so even if it has also expired. Times are
// compared as text, which needs both in one ISO form; an expiry equal to now has passed, and an
// empty one never does.
void requireDeliverable(const Json& package, const std::string& nowIso) {
  const std::string status = textOf(package, "status");
  if (status == "revoked" || !textOf(package, "revokedAt").empty()) throw badInput("this release was revoked");
  if (status != "sent" && status != "downloaded") throw badInput("this release has not been sent yet");
  const std::string expires = textOf(package, "expiresAt");
  if (!expires.empty() && expires <= nowIso) throw badInput("this release has expired");
}

std::vector<Json> deliverablePackages(const Call& call, const std::string& tenant, const Json& filter) {
  PageRequest req;
  req.filter = filter;
  req.limit = 500;
  std::vector<Json> found;
  for (;;) {
    Page page = call.store().list(call.model("ReleasePackage"), tenant, req);
    for (Json& package : page.rows) {
      try {
        requireDeliverable(package, call.now());
      } catch (const ServiceError&) {
        // The refusal serves as the filter, so this list and a single check follow the same rules;
        // errors of other kinds still reach the caller.
        continue;
      }
      found.push_back(std::move(package));
    }
    if (!page.next) break;
    req.after = page.next;
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Json& a, const Json& b) { return textOf(a, "sentAt") > textOf(b, "sentAt"); });
  return found;
}

Json revokeReleasePackage(ModelStore& store, const Introspection& model, const std::string& tenant, const std::string& releaseId,
                          const Clock& clock) {
  const ModelDef& packages = *model.model("ReleasePackage");
  // The look-up, the change and the audit entry run as one atomic step, so a release is not left
  // revoked without its record. Refusing a second revocation keeps the first revokedAt.
  return store.atomically([&] {
    const auto package = store.get(packages, tenant, releaseId);
    if (!package) throw notFound("ReleasePackage " + releaseId);
    if (textOf(*package, "status") == "revoked") throw badInput("release " + releaseId + " is revoked already");
    const std::string now = clock.iso();
    Json row = store.update(packages, tenant, {{"id", releaseId}, {"status", "revoked"}, {"revokedAt", now}}, nullptr);
    writeAuditEntry(store, model, tenant,
                    {"release.revoked", "system", now, {{"releaseId", releaseId}}, textOf(*package, "requestId")});
    return row;
  });
}

std::string releaseStamp(const std::string& recipient, const std::string& nowIso, const std::string& peer) {
  return "Released to " + (recipient.empty() ? std::string("the requester") : recipient) + " - " + nowIso + " - " +
         (peer.empty() ? "address unknown" : peer);
}

StampingSlots& StampingSlots::shared() {
  static StampingSlots slots;
  return slots;
}

// Refuses instead of waiting: when the total is reached, or this link is already drawing, the Hold
// comes back empty and releaseListing answers busy. Test and entry share one lock, so two threads
// cannot both take the last slot.
StampingSlots::Hold StampingSlots::tryHold(const std::string& link) {
  std::lock_guard lock(mutex_);
  Hold h;
  if (running_ >= kConcurrentStampings || links_.count(link)) return h;
  ++running_;
  links_.insert(link);
  h.slots_ = this;
  h.link_ = link;
  return h;
}

StampingSlots::Hold::~Hold() {
  // An empty Hold took no slot, so it must give none back; otherwise the count would drop too low.
  if (!slots_) return;
  std::lock_guard lock(slots_->mutex_);
  --slots_->running_;
  slots_->links_.erase(link_);
}

namespace {

ServiceError stampingBusy() {
  return {ErrorKind::Unavailable, "Your records are still being prepared. Please try again in a moment.", "ReleaseBusy"};
}

// The key of the copy kept for this recipient, drawn from exactly these bytes.
std::string keptCopyKey(const std::string& tenant, const std::string& fileId, const ReleaseStamp& stamp,
                        const StoredObject& source) {
  // Both digests are cut to 24 hex digits. Changed source bytes lead to a new key, so a copy of
  // the older bytes is not reused. The stamp's text is not in the key: the same recipient gets the
  // kept copy again, with the text first drawn on it.
  const std::string who = hexEncode(sha256(stamp.recipient)).substr(0, 24);
  const std::string from = hexEncode(sha256(source.sha256Hex + "\x1f" + std::to_string(source.size))).substr(0, 24);
  return ObjectStorage::keptReleaseCopyKey(tenant, fileId, stamp.releaseId, who, from);
}

// `name`, or when one of `taken` (in any case) already is, the name with " (2)", " (3)", ...
// before its extension: two files of one package never save over each other.
std::string uniqueName(const std::string& name, std::set<std::string>& taken) {
  auto folded = [](std::string s) {
    for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const std::size_t dot = name.rfind('.');
  // A leading dot, or a dot before a slash, starts no extension: ".notes" and "v1.2/notes" are all
  // stem.
  const bool hasExtension = dot != std::string::npos && dot > 0 && name.find_first_of("/\\", dot) == std::string::npos;
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  const std::string extension = hasExtension ? name.substr(dot) : "";
  std::string candidate = name;
  // The insert both tests and reserves the name. With "scan.pdf" taken, "Scan.pdf" becomes "Scan
  // (2).pdf", and the next one "Scan (3).pdf".
  for (int n = 2; !taken.insert(folded(candidate)).second; ++n) candidate = stem + " (" + std::to_string(n) + ")" + extension;
  return candidate;
}

}  // namespace

std::string stampingLink(const std::string& tenant, const ReleaseStamp& stamp) {
  return tenant + "\x1f" + stamp.releaseId + "\x1f" + stamp.recipient;
}

Json releaseListing(const Deps& deps, const std::string& tenant, const ReleaseContents& contents, const ReleaseStamp& stamp) {
  ObjectStorage& storage = deps.objects;
  const std::int64_t expires = deps.clock.unix() + ObjectStorage::kDownloadSeconds;
  const std::string link = stampingLink(tenant, stamp);
  Json list = Json::array();
  std::set<std::string> handed;  // a copy standing for its original goes out once
  std::set<std::string> names;   // as handed out, folded to lower case
  for (const std::string& picked : contents.fileIds) {
    // Files are judged afresh at each listing, so one whose state changed since the package was
    // made can drop out without an error.
    const auto file = handedOutFile(deps, tenant, picked);
    if (!file) continue;
    const std::string id = textOf(*file, "id");
    // If a package lists both an original and its copy, both resolve to the copy, and the second
    // is skipped.
    if (!handed.insert(id).second) continue;
    const std::string name = textOf(*file, "name").empty() ? id : textOf(*file, "name");
    if (textOf(*file, "channel") == "external") {
      const std::string address = externalAddress(*file);
      if (!address.empty())
        list.push_back(
            {{"fileId", id}, {"name", uniqueName(name, names)}, {"contentType", nullptr}, {"url", address}, {"external", true}});
      continue;
    }
    const std::string key = ObjectStorage::fileKey(tenant, id);
    auto stored = storage.find(key);
    if (!stored) continue;
    ObjectGrant g;
    g.method = "GET";
    g.expires = expires;
    g.key = key;
    g.filename = name;
    g.contentType = textOf(*file, "contentType").empty() ? "application/octet-stream" : textOf(*file, "contentType");
    bool isPdf = false;
    if (!stamp.text.empty() && stampable(baseType(g.contentType), isPdf)) {
      const std::string kept = keptCopyKey(tenant, id, stamp, *stored);
      bool have = storage.find(kept).has_value();
      if (!have) {
        // Only drawing takes a slot; a copy already kept is used without one. The Hold ends with
        // this block, so the slot is free again before the next file.
        StampingSlots::Hold hold = StampingSlots::shared().tryHold(link);
        // This gives up the whole listing, but copies kept so far stay in storage, so a retry can
        // go on from them.
        if (!hold) throw stampingBusy();
        // a document that cannot be drawn is still released, as stored
        if (auto copy = stampedReleaseCopy(stored->file, isPdf, stamp.text)) {
          storage.keepReleaseCopy(tenant, kept, *copy, isPdf ? "application/pdf" : "image/png");
          have = true;
        }
      }
      if (have) {
        g.contentType = isPdf ? "application/pdf" : "image/png";
        g.key = kept;
        // A drawn picture is a PNG whatever it was before, so a JPEG named "photo.jpg" goes out as
        // "photo.jpg.png".
        if (!isPdf && baseType(textOf(*file, "contentType")) != "image/png") g.filename = name + ".png";
      }
    }
    g.filename = uniqueName(g.filename, names);
    list.push_back(
        {{"fileId", id}, {"name", g.filename}, {"contentType", g.contentType}, {"url", storage.address(g)}, {"external", false}});
  }
  return {{"ready", !list.empty()}, {"files", list}, {"expiresIn", ObjectStorage::kDownloadSeconds}};
}

}  // namespace ledgrove::svc
