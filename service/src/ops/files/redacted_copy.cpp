// Blacked-out copies: the unstamped source a reviewer redacts from, the registration of
// the copy, its pairing with the original once its bytes are stored, and the recovery of
// a pairing a crash left half done.
#include "ops/files/redacted_copy.h"

#include <set>

#include "core/error.h"
#include "core/util.h"
#include "ops/files/file_record.h"
#include "ops/files/handlers.h"
#include "ops/release/release_contents.h"
#include "storage/object_store.h"
#include "store/audit_trail.h"

namespace ledgrove::svc {

namespace {

// Why the original cannot be blacked out now; empty when it can. The texts are the ones
// the review screens show for the same reasons.
std::string redactionRefusal(const Call& call, const Json& original) {
  const std::string state = original.value("state", kPendingReview);
  // A positive recorded size is not proof of content, since createRedactedArtifact writes the size
  // before any byte arrives; the object itself must also be found under the file's key.
  const bool stored = original.value("size", std::int64_t(0)) > 0 &&
                      call.deps.objects.find(ObjectStorage::fileKey(call.tenant(), original.at("id"))).has_value();
  // The first reason that applies is the one shown, so the order of these tests matters. A locked
  // original would also fail the `needs_redaction` test further down, but it must first be told
  // that it already has a copy.
  if (const std::string scan = scanRefusal(original); !scan.empty()) return scan;
  if (state == "discarded" || !stored) return "no content to redact";
  if (original.value("legalHold", false)) return "under legal hold — destructive changes are frozen";
  if (!textOf(original, "pairedRedactedId").empty() || state == "locked_internal")
    return "already redacted — this is the locked original; re-redact the artifact";
  if (state == "withheld") return "file is withheld — not in the redaction workflow";
  if (!textOf(original, "pairedOriginalId").empty()) return "this file is a blacked-out copy; black out its original instead";
  if (state != "needs_redaction") return "only a file sent for black-out can be blacked out";
  if (isUnopenedContainer(original)) return kUnopenedContainer;
  return "";
}

// The distinct exemption ids of the boxes a disposition records, in the order first met.
Json boxReasons(const Json& disposition) {
  Json ids = Json::array();
  if (!disposition.is_object()) return ids;
  auto boxes = disposition.find("redactions");
  if (boxes == disposition.end() || !boxes->is_array()) return ids;
  std::set<std::string> seen;
  for (const Json& box : *boxes) {
    // A box without a textual exemption id is skipped, while an id that is present but blank after
    // trimming is refused. Callers therefore get either usable ids or an exception, and an empty
    // array when the disposition is null or lists no boxes.
    if (!box.is_object() || !box.contains("exemptionId") || !box["exemptionId"].is_string()) continue;
    const std::string id = trim(box["exemptionId"].get<std::string>(), " \t\r\n");
    if (id.empty() || id.size() > 200 || !isValidUtf8(id)) throw badInput("a box's legal reason is empty or too long");
    // The set only detects repeats and the array keeps the order: boxes citing b, a, b give [b,
    // a], where reading the set back would give a, b.
    if (seen.insert(id).second) ids.push_back(id);
    // The limit counts distinct reasons, not boxes: 200 boxes sharing three ids pass, and the 51st
    // different id throws.
    if (ids.size() > 50) throw badInput("no more than 50 legal reasons can be given");
  }
  return ids;
}

inline constexpr const char* kIdenticalCopy =
    "this blacked-out copy is identical to the original — nothing was blacked out; black out the file and upload the result";

// The original's bytes as stored: a copy with exactly these bytes hides nothing.
std::string originalHash(ObjectStorage& objects, const std::string& tenant, const Json& original) {
  // Storage is asked first, so the comparison is with the bytes held now; the hash on the row
  // serves only when no object is found.
  auto stored = objects.find(ObjectStorage::fileKey(tenant, original.at("id")));
  return stored ? stored->sha256Hex : textOf(original, "contentHash");
}

// Copies registered for the original whose bytes have not arrived (yet).
std::vector<Json> copiesInFlight(ModelStore& store, const ModelDef& files, const std::string& tenant, const Json& original) {
  std::vector<Json> out;
  PageRequest page;
  // The listing is narrowed to the request alone; the pairing and the state are matched row by row
  // below. Storage is not consulted, so a copy whose bytes arrived but which was never paired is
  // returned too, and recoverOrphanedRedactionLock depends on that.
  page.keyEquals = {{"requestId", original.value("requestId", "")}};
  page.limit = 500;
  for (;;) {
    Page p = store.list(files, tenant, page);
    for (auto& row : p.rows)
      if (textOf(row, "pairedOriginalId") == original.at("id").get<std::string>() &&
          row.value("state", kPendingReview) == kPendingReview)
        out.push_back(std::move(row));
    if (!p.next) break;
    // Each page continues from the previous one's cursor, so a request with more than 500 files is
    // still searched to its end.
    page.after = p.next;
  }
  return out;
}

// The audit entry of what happened to `file`, dated `at`.
void auditFile(const Deps& deps, const std::string& tenant, const std::string& type, const std::string& actor,
               const std::string& at, const Json& file, const Json& payload) {
  writeAuditEntry(deps.store, deps.model, tenant, {type, actor, at, payload, textOf(file, "requestId"), fileSubjects(file)});
}

// The copy's bytes are stored and are the bytes it was registered with.
bool bytesMatch(ObjectStorage& objects, const std::string& tenant, const Json& copy) {
  auto stored = objects.find(ObjectStorage::fileKey(tenant, copy.at("id")));
  // Hash and size must both agree with the registration. A row without a size counts as -1, which
  // no stored object can equal, so it does not match.
  return stored && stored->sha256Hex == textOf(copy, "contentHash") &&
         copy.value("size", std::int64_t(-1)) == std::int64_t(stored->size);
}

// Inside a transaction: discards a copy that will never stand for its original.
void discardCopy(const Deps& deps, const std::string& tenant, const Json& copy, const std::string& actor,
                 const std::string& why) {
  const ModelDef& files = *deps.model.model("FileNode");
  // Only the copy's own row changes here. An original that names this copy keeps its lock and its
  // link until the caller resets them, which belongs in the same transaction.
  deps.store.update(files, tenant, {{"id", copy.at("id")}, {"state", "discarded"}}, nullptr);
  auditFile(deps, tenant, "file.discarded", actor, deps.clock.iso(), copy,
            {{"from", copy.value("state", kPendingReview)}, {"to", "discarded"}, {"reason", why}});
}

// Inside a transaction: the pairing itself.
CopyArrival pairCopy(const Deps& deps, const std::string& tenant, const Json& copy) {
  const ModelDef& files = *deps.model.model("FileNode");
  const std::string actor = copy.value("uploadedBy", "system");
  auto original = deps.store.get(files, tenant, textOf(copy, "pairedOriginalId"));
  // The original is read again because it may have changed since the copy was registered. With two
  // copies under way, the first to arrive moves the original to `locked_internal`, and the second
  // fails this test and is discarded as superseded.
  if (!original || original->value("state", "") != "needs_redaction" || !textOf(*original, "pairedRedactedId").empty()) {
    discardCopy(deps, tenant, copy, actor, "superseded");
    return CopyArrival::Superseded;
  }
  // Registration made the same comparison, but the original's stored bytes are looked up afresh
  // here, just before the copy would become releasable in its place.
  if (textOf(copy, "contentHash") == originalHash(deps.objects, tenant, *original)) {
    discardCopy(deps, tenant, copy, actor, "identical to the original");
    return CopyArrival::Superseded;
  }
  const std::string at = deps.clock.iso();
  // Both rows change together, each update naming the state it expects. Half a pairing would leave
  // either a releasable copy that its original does not name, or a locked original without a
  // finished copy.
  deps.store.update(files, tenant, {{"id", copy.at("id")}, {"state", "redacted"}, {"decidedBy", actor}, {"decidedAt", at}},
                    {{"state", {{"eq", kPendingReview}}}});
  deps.store.update(files, tenant,
                    {{"id", original->at("id")}, {"state", "locked_internal"}, {"pairedRedactedId", copy.at("id")}},
                    {{"state", {{"eq", "needs_redaction"}}}});
  // The entry is filed under the original, with the copy given as `redactedId`, and carries the
  // same time as the copy's `decidedAt`.
  auditFile(deps, tenant, "file.redacted", actor, at, *original,
            {{"redactedId", copy.at("id")}, {"name", copy.value("name", "")}, {"contentHash", textOf(copy, "contentHash")}});
  return CopyArrival::Paired;
}

// The original a blacked-out copy stands for, when the two are paired both ways.
std::optional<Json> pairedOriginal(const Call& call, const Json& copy) {
  auto original = call.findRow("FileNode", textOf(copy, "pairedOriginalId"));
  // The link back is what counts: a superseded copy still names its original, but that original
  // names the copy that won, so the superseded one gets nothing here.
  if (!original || textOf(*original, "pairedRedactedId") != textOf(copy, "id")) return std::nullopt;
  return original;
}

void refuseUnderHold(const Json& file) {
  if (file.value("legalHold", false)) throw badInput("under legal hold — destructive changes are frozen");
}

}  // namespace

void discardBlackedOutCopy(const Call& call, const Json& copy, const std::string& why) {
  discardCopy(call.deps, call.tenant(), copy, call.actor(), why);
}

// The caller must already have established that the two belong together, as decideBlackedOutCopy
// does through pairedOriginal; only states, stored bytes and scan are tested here.
Json keepBlackedOutCopy(Call& call, const Json& original, const Json& copy) {
  const std::string copyState = copy.value("state", kPendingReview);
  const std::string originalState = original.value("state", kPendingReview);
  if (copyState != kPendingReview && copyState != "redacted")
    throw badInput("the blacked-out copy is " + copyState + "; black the file out again instead");
  if (originalState != kPendingReview && originalState != "locked_internal")
    throw badInput("a file that is " + originalState + " has no blacked-out copy to keep");
  if (!bytesMatch(call.deps.objects, call.tenant(), copy))
    throw badInput("the blacked-out copy's stored bytes are missing or differ; black the file out again instead");
  if (const std::string why = scanRefusal(copy); !why.empty()) throw badInput(why);
  const ModelDef& files = call.model("FileNode");
  call.write([&] {
    // Either row may already be in its final state, and then it is left alone with its earlier
    // decision. For a reopened copy whose original is still locked, only the copy is updated.
    if (copyState == kPendingReview)
      call.store().update(files, call.tenant(),
                          {{"id", copy.at("id")}, {"state", "redacted"}, {"decidedBy", call.actor()}, {"decidedAt", call.now()}},
                          {{"state", {{"eq", kPendingReview}}}});
    if (originalState == kPendingReview)
      call.store().update(
          files, call.tenant(),
          {{"id", original.at("id")}, {"state", "locked_internal"}, {"decidedBy", call.actor()}, {"decidedAt", call.now()}},
          {{"state", {{"eq", kPendingReview}}}});
    call.audit(
        "file.disposition-changed", original.value("requestId", ""),
        {{"from", originalState}, {"to", "locked_internal"}, {"reason", "blacked-out copy kept"}, {"redactedId", copy.at("id")}},
        fileSubjects(original));
  });
  return {{"id", copy.at("id")}, {"state", "redacted"}};
}

Json decideBlackedOutCopy(Call& call, const Json& copy, const std::string& to) {
  const std::string state = copy.value("state", kPendingReview);
  // A copy still waiting for its upload is refused here as well, because its original does not
  // name it until pairCopy has run. Past this point a copy in review is one that was paired
  // earlier and then reopened.
  const auto original = pairedOriginal(call, copy);
  if (!original) throw badInput("this blacked-out copy is not paired with its original; it is not decided on its own");
  const ModelDef& files = call.model("FileNode");
  if (state == kPendingReview) {
    if (to == "redacted") return keepBlackedOutCopy(call, *original, copy);
    if (to != "discarded") throw badInput("a blacked-out copy is kept or discarded; decide its original instead");
    refuseUnderHold(copy);
    const std::string originalState = original->value("state", kPendingReview);
    // What happens to the original depends on its own state. Waiting or locked, it returns to
    // review with its link and decision cleared; in any other state it keeps that state and its
    // decision and loses just the link to the discarded copy.
    call.write([&] {
      discardCopy(call.deps, call.tenant(), copy, call.actor(), "discarded on re-review");
      // the original is decided afresh, without a copy
      if (originalState == kPendingReview || originalState == "locked_internal")
        call.store().update(files, call.tenant(),
                            {{"id", original->at("id")},
                             {"state", kPendingReview},
                             {"pairedRedactedId", nullptr},
                             {"decidedBy", nullptr},
                             {"decidedAt", nullptr}},
                            {{"state", {{"eq", originalState}}}});
      else
        call.store().update(files, call.tenant(), {{"id", original->at("id")}, {"pairedRedactedId", nullptr}}, nullptr);
    });
    return {{"id", copy.at("id")}, {"state", "discarded"}};
  }
  // From here on the copy is finished, and the one move left is from `redacted` to `discarded`.
  // The tests that follow all come before the write, so a refusal changes neither row.
  if (state != "redacted" || to != "discarded") throw badInput("a file that is " + state + " cannot be moved to " + to);
  if (!call.hasAnyRole({"rao"})) throw badInput("only your records officer can correct a finished black-out");
  if (original->value("state", "") != "locked_internal")
    throw badInput("the original of this blacked-out copy is " + original->value("state", kPendingReview) +
                   "; decide it instead");
  refuseUnderHold(copy);
  refuseUnderHold(*original);
  // Both ids are passed because the pair is judged as one: a package holding either of them blocks
  // the correction.
  if (inUnrevokedRelease(call, {textOf(copy, "id"), textOf(*original, "id")}))
    throw badInput(
        "this blacked-out copy is already in a release package; only a copy that has not been released can be corrected");
  // The original skips review and goes straight back to `needs_redaction`. Its state and its link
  // have to be reset together, since redactionRefusal reads either a leftover lock or a leftover
  // `pairedRedactedId` as already redacted and would turn the next copy away.
  call.write([&] {
    discardCopy(call.deps, call.tenant(), copy, call.actor(), "black-out corrected");
    call.store().update(files, call.tenant(),
                        {{"id", original->at("id")},
                         {"state", "needs_redaction"},
                         {"pairedRedactedId", nullptr},
                         {"decidedBy", call.actor()},
                         {"decidedAt", call.now()}},
                        {{"state", {{"eq", "locked_internal"}}}});
    call.audit("file.disposition-changed", original->value("requestId", ""),
               {{"from", "locked_internal"},
                {"to", "needs_redaction"},
                {"reason", "black-out corrected"},
                {"redactedId", copy.at("id")}},
               fileSubjects(*original));
  });
  return {{"id", copy.at("id")}, {"state", "discarded"}};
}

CopyArrival redactedCopyStored(const Deps& deps, const std::string& tenant, const std::string& fileId) {
  const ModelDef& files = *deps.model.model("FileNode");
  return deps.store.atomically([&] {
    auto copy = deps.store.get(files, tenant, fileId);
    // Being told twice about the same file does no harm: after the first call the copy is
    // `redacted` or `discarded`, so the second answers NotACopy. The same holds for a replaced
    // copy whose bytes turn up late.
    if (!copy || textOf(*copy, "pairedOriginalId").empty() || copy->value("state", "") != kPendingReview)
      return CopyArrival::NotACopy;
    if (!bytesMatch(deps.objects, tenant, *copy)) {
      // The original is not touched, so it stays in `needs_redaction` and another copy can be
      // registered for it.
      discardCopy(deps, tenant, *copy, copy->value("uploadedBy", "system"), "stored bytes differ from the registered copy");
      return CopyArrival::Superseded;
    }
    return pairCopy(deps, tenant, *copy);
  });
}

// The original's bytes as stored, never the stamped review picture: a black-out is drawn
// from the real pages. Every opening is recorded.
Json getRedactionSourceUrl(Call& call) {
  const std::string id = call.args.string("fileNodeId");
  const Json file = call.requireRow("FileNode", id);
  requireFileReach(call, file);
  if (const std::string why = redactionRefusal(call, file); !why.empty()) throw badInput(why);
  ObjectGrant g;
  g.method = "GET";
  g.key = ObjectStorage::fileKey(call.tenant(), id);
  g.expires = call.unixNow() + ObjectStorage::kDownloadSeconds;
  g.filename = file.value("name", id);
  g.contentType = file.value("contentType", "application/octet-stream");
  // The audit entry is written before the address is made, so if recording fails the caller
  // receives no address.
  call.write([&] {
    call.audit("file.redaction_opened", file.value("requestId", ""), {{"name", g.filename}}, fileSubjects(file));
  });
  return {{"url", call.deps.objects.address(g)},
          {"contentType", g.contentType},
          {"watermarked", false},
          {"expiresIn", ObjectStorage::kDownloadSeconds}};
}

// Registers the blacked-out copy of an original waiting for one. The copy is paired with
// the original only when its bytes arrive, so a failed upload leaves the original
// redactable; a new registration replaces copies whose bytes never came.
Json createRedactedArtifact(Call& call) {
  const std::string originalId = call.args.string("originalId");
  const Json original = call.requireRow("FileNode", originalId);
  requireFileReach(call, original);
  if (const std::string why = redactionRefusal(call, original); !why.empty()) throw badInput(why);

  // Lower case is needed twice: isSha256Hex rejects capitals, and bytesMatch later compares this
  // value with the stored hash without folding case.
  const std::string hash = lowerAscii(call.args.string("contentHash"));
  if (!isSha256Hex(hash)) throw badInput("contentHash must be a SHA-256 in hex");
  if (hash == lowerAscii(originalHash(call.deps.objects, call.tenant(), original))) throw badInput(kIdenticalCopy);
  // A missing size becomes -1 and is refused with the empty ones. That test must precede the
  // unsigned cast below, where -1 would turn into a huge number and draw the wrong message.
  const std::int64_t size = call.args.integer("size", -1);
  if (size <= 0) throw badInput("the redacted copy is empty");
  if (std::uint64_t(size) > ObjectStorage::kMaxObjectBytes) throw badInput("files larger than 512 MiB are not accepted");
  // The suffix takes 11 of the 1024 bytes checkedFileName allows, so an original name of up to
  // 1013 bytes fits; a longer one needs an explicit `name`.
  const std::string name = call.args.has("name") ? checkedFileName(call.args.string("name"))
                                                 : checkedFileName(original.value("name", originalId) + " (redacted)");
  const std::string type = call.args.has("contentType") ? call.args.string("contentType") : "application/pdf";
  if (!plausibleContentType(type)) throw badInput("contentType is not a content type");
  Json disposition = nullptr;
  if (call.args.has("metadataDispositionJson"))
    disposition = call.args.jsonOf("metadataDispositionJson", Json::value_t::object, "object");

  // The size and hash recorded here are what bytesMatch holds the upload to, and the pending state
  // with `pairedOriginalId` is what redactedCopyStored recognises a copy by. The original's row is
  // left unchanged.
  Json fields = {{"requestId", original.at("requestId")},
                 {"name", name},
                 {"contentType", type},
                 {"size", size},
                 {"contentHash", hash},
                 {"state", kPendingReview},
                 {"scanState", "pending"},
                 {"uploadedBy", call.actor()},
                 {"pairedOriginalId", originalId}};
  // the boxes' legal reasons are the copy's: the letter and the appeal cite them
  if (Json reasons = boxReasons(disposition); !reasons.empty()) fields["exemptions"] = std::move(reasons);
  // a copy made again after an overturned appeal is part of that appeal's corrected release
  if (const std::string appeal = textOf(original, "reopenedByAppealId"); !appeal.empty()) fields["reopenedByAppealId"] = appeal;
  return call.write([&] {
    // Older copies are collected before the insert; afterwards the new row would fit the same
    // filter and be discarded with them.
    for (const Json& stale : copiesInFlight(call.store(), call.model("FileNode"), call.tenant(), original))
      discardCopy(call.deps, call.tenant(), stale, call.actor(), "replaced by a new blacked-out copy");
    Json row = call.store().insertRaw(call.model("FileNode"), call.tenant(), std::move(fields));
    Json payload = {{"name", name}, {"size", size}, {"originalId", originalId}};
    if (!disposition.is_null()) payload["metadataDisposition"] = disposition;
    call.audit("file.uploaded", row.value("requestId", ""), payload, fileSubjects(row));
    return row;
  });
}

// Puts right what a crash can leave between a copy's bytes and its pairing: a lock on an
// original whose copy has no stored bytes is lifted (the copy discarded), and a copy
// whose bytes did arrive but were never paired is paired now.
Json recoverOrphanedRedactionLock(Call& call) {
  const std::string id = call.args.string("fileId");
  const Json original = call.requireRow("FileNode", id);
  requireFileReach(call, original);
  const ModelDef& files = call.model("FileNode");
  const std::string state = original.value("state", kPendingReview);
  const std::string pairedId = textOf(original, "pairedRedactedId");
  return call.write([&]() -> Json {
    if (!pairedId.empty() || state == "locked_internal") {
      auto copy = pairedId.empty() ? std::nullopt : call.findRow("FileNode", pairedId);
      // The lock stands only if the copy is both `redacted` and backed by matching bytes. An
      // original that is locked but names no copy has nothing to check and is unlocked below.
      if (copy && copy->value("state", "") == "redacted" && bytesMatch(call.deps.objects, call.tenant(), *copy))
        return {{"recovered", false}, {"reason", "the blacked-out copy is stored; the lock stands"}};
      // A copy discarded earlier is passed over, so it gets no second audit entry, but its
      // original is still unlocked.
      if (copy && copy->value("state", "") != "discarded")
        discardCopy(call.deps, call.tenant(), *copy, call.actor(), "orphaned redaction lock");
      call.store().update(files, call.tenant(), {{"id", id}, {"state", "needs_redaction"}, {"pairedRedactedId", nullptr}},
                          nullptr);
      call.audit("file.redaction-lock-recovered", original.value("requestId", ""),
                 {{"action", "unlocked"}, {"redactedId", pairedId.empty() ? Json(nullptr) : Json(pairedId)}},
                 fileSubjects(original));
      return {{"recovered", true}, {"action", "unlocked"}};
    }
    if (state != "needs_redaction") return {{"recovered", false}, {"reason", "the file is not being blacked out"}};
    for (const Json& copy : copiesInFlight(call.store(), files, call.tenant(), original)) {
      // Copies without matching bytes are left as they are. If one arrives after another has been
      // paired, pairCopy finds the original locked and discards it.
      if (!bytesMatch(call.deps.objects, call.tenant(), copy)) continue;
      pairCopy(call.deps, call.tenant(), copy);
      call.audit("file.redaction-lock-recovered", original.value("requestId", ""),
                 {{"action", "paired"}, {"redactedId", copy.at("id")}}, fileSubjects(original));
      return {{"recovered", true}, {"action", "paired"}, {"redactedId", copy.at("id")}};
    }
    return {{"recovered", false}, {"reason", "no stored blacked-out copy is waiting to be paired"}};
  });
}

}  // namespace ledgrove::svc
