// Blacked-out copies: who may open the unstamped source, when a copy is registered, and
// the rule that pairs it with its original only once its bytes are stored.

#include "fixture.h"
#include "storage/object_store.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// Drives the black-out workflow through the same calls a client makes, with uploads handed to the
// object storage directly. Registering a copy only creates its record; the pairing follows when
// put() stores the bytes. Reviewers exist in both tenants, so a refusal of the outsider tests the
// tenant and not the role.
class RedactedCopy : public ::testing::Test {
 protected:
  Core core;
  svc::Principal clerk = Core::user("t1", "clerk");
  svc::Principal reviewer = Core::user("t1", "rita");
  svc::Principal outsider = Core::user("t2", "otto");
  std::string requestId;
  // The two bodies differ in content and length, so their hashes differ, and a test can tell from
  // the stored bytes which of them it was served.
  const std::string originalBytes = "%PDF-1.4 the original, with a social security number 123-45-6789";
  const std::string copyBytes = "%PDF-1.4 the copy, pixels only";

  void SetUp() override {
    clerk.roles = {"intake-clerk"};
    reviewer.roles = {"reviewer"};
    outsider.roles = {"reviewer"};
    // The request is written straight into the store in the assembling state, without the steps
    // that would normally lead there.
    requestId = core.store.insertRaw(core.m("Request"), "t1", {{"status", "assembling"}})["id"];
  }

  // PUTs the bytes to the address issued for the record; the storage's answer status.
  unsigned put(const svc::Principal& who, const std::string& id, const std::string& type, const std::string& bytes) {
    // A refusal at this step is raised by the call, so tests catch it with refusal(). A refusal by
    // the storage itself comes back as the returned status.
    const json grant = core.call(who, "getFileUploadUrl", {{"fileNodeId", id}});
    const std::string url = grant["url"];
    std::optional<std::string> checksum;
    if (grant.contains("checksumSha256")) checksum = grant["checksumSha256"].get<std::string>();
    // The issued address is cut down to its path from /objects/ on, which is the form the storage
    // takes. The checksum is sent back as issued while the size is that of the actual bytes, so a
    // test can upload other bytes than the ones registered.
    svc::ObjectRequestHead head{"PUT", url.substr(url.find("/objects/")), type, checksum, bytes.size()};
    auto admitted = core.objects.admitPut(head, svc::unixNow());
    // The storage judges the request head before any bytes are written. It answers either with a
    // refusal or with a pending upload that names a temporary file.
    if (auto* refused = std::get_if<svc::ObjectAnswer>(&admitted)) return refused->status;
    auto& pending = std::get<svc::PendingPut>(admitted);
    // The body goes into the temporary file first, and finishPut decides on it; until then the
    // object is not in place.
    svc::writeFile(pending.temp, bytes);
    return core.objects.finishPut(pending).status;
  }

  // An uploaded PDF the reviewer has sent for black-out.
  std::string awaitingOriginal() {
    // The order matters: a file takes an upload only while pending review, so the bytes must be
    // stored before the reviewer sends it for black-out. Each call makes a new file under the same
    // request.
    const json node = core.call(clerk, "createFileNode",
                                {{"requestId", requestId},
                                 {"name", "report.pdf"},
                                 {"contentType", "application/pdf"},
                                 {"size", originalBytes.size()},
                                 {"contentHash", sha256Hex(originalBytes)}});
    const std::string id = node["id"];
    EXPECT_EQ(put(clerk, id, "application/pdf", originalBytes), 200u);
    core.call(reviewer, "transitionFileNode",
              {{"fileId", id}, {"expectedState", "internal_pending_review"}, {"to", "needs_redaction"}});
    return id;
  }

  // Registers a copy without uploading it. Hash and size are worked out from the given bytes, and
  // extra overrides single arguments, so a test can make one of them wrong and keep the others
  // valid.
  json registerCopy(const std::string& originalId, const std::string& bytes, json extra = json::object()) {
    json args = {{"originalId", originalId},
                 {"contentHash", sha256Hex(bytes)},
                 {"size", bytes.size()},
                 {"name", "report (redacted).pdf"},
                 {"contentType", "application/pdf"}};
    args.update(extra);
    return core.call(reviewer, "createRedactedArtifact", args);
  }

  // The result is dereferenced unchecked, so the id must belong to an existing file of tenant t1.
  json file(const std::string& id) { return *core.store.get(core.m("FileNode"), "t1", id); }
  // Writes to the store directly and so skips the transition rules. This lets a test set up states
  // that the calls themselves would refuse to produce.
  void set(const std::string& id, json fields) {
    fields["id"] = id;
    core.store.update(core.m("FileNode"), "t1", fields, nullptr);
  }
  // Keeps the order in which the store lists the rows. Tests that take the last entry count on the
  // newest event coming last.
  std::vector<json> events(const std::string& type) {
    std::vector<json> out;
    for (const auto& e : core.store.list(core.m("Event"), "t1", {}).rows)
      if (e.value("type", "") == type) out.push_back(e);
    return out;
  }
  // Gives an empty string both when no object is stored and when its file cannot be read.
  std::string storedBytes(const std::string& id) {
    auto stored = core.objects.find(svc::ObjectStorage::fileKey("t1", id));
    return stored ? svc::readFile(stored->file).value_or("") : "";
  }
};

TEST_F(RedactedCopy, TheSourceIsTheUnstampedOriginalAndEveryOpeningIsRecorded) {
  const std::string id = awaitingOriginal();
  const json source = core.call(reviewer, "getRedactionSourceUrl", {{"fileNodeId", id}});
  EXPECT_EQ(source["watermarked"], false);
  EXPECT_EQ(source["contentType"], "application/pdf");
  const std::string url = source["url"];
  // Fetches through the issued address, so the comparison covers what a reviewer would really
  // receive and not just the stored record.
  const svc::ObjectAnswer served = core.objects.get({"GET", url.substr(url.find("/objects/")), "", {}, {}}, svc::unixNow());
  ASSERT_EQ(served.status, 200u);
  EXPECT_EQ(svc::readFile(served.file).value_or(""), originalBytes);
  const auto opened = events("file.redaction_opened");
  // One call leaves exactly one event, which names the file and carries the actor with the user:
  // prefix.
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0]["fileNodeId"], id);
  EXPECT_EQ(opened[0]["actor"], "user:rita");
}

TEST_F(RedactedCopy, TheSourceAndTheCopyAreRefusedForFilesThatCannotBeBlackedOut) {
  // Two different cases expect this wording: a file that names a paired copy while still in
  // needs_redaction, and one in locked_internal without such a link. Either sign is enough to
  // refuse.
  const std::string locked = "already redacted — this is the locked original; re-redact the artifact";
  const std::vector<std::pair<std::string, json>> cases = {
      {"file is infected — quarantined", {{"scanState", "infected"}}},
      {"virus scan failed — quarantined until re-scanned", {{"scanState", "error"}}},
      {"virus scan pending — not yet cleared", {{"scanState", "pending"}}},
      {"under legal hold — destructive changes are frozen", {{"legalHold", true}}},
      {locked, {{"pairedRedactedId", "copy-1"}}},
      {locked, {{"state", "locked_internal"}}},
      {"file is withheld — not in the redaction workflow", {{"state", "withheld"}}},
      {"only a file sent for black-out can be blacked out", {{"state", "cleared"}}},
      {"no content to redact", {{"state", "discarded"}}},
  };
  // Every case begins with a fresh original that would be accepted and then changes the listed
  // fields only, so the refusal can be traced to them. Opening the source and registering a copy
  // must give the same reason.
  for (const auto& [why, fields] : cases) {
    const std::string id = awaitingOriginal();
    set(id, fields);
    EXPECT_EQ(refusal([&] { core.call(reviewer, "getRedactionSourceUrl", {{"fileNodeId", id}}); }), why) << fields.dump();
    EXPECT_EQ(refusal([&] { registerCopy(id, copyBytes); }), why) << fields.dump();
  }
  // An opening is recorded only when an address was really issued; none of the refused attempts
  // may appear in the log.
  EXPECT_TRUE(events("file.redaction_opened").empty());

  const std::string id = awaitingOriginal();
  // another tenant's file reads as missing; a clerk decides nothing about black-outs
  EXPECT_NE(refusal([&] {
              // The outsider is a reviewer too, so the role would allow this. Answering with not
              // found avoids revealing that the file exists in another tenant.
              core.call(outsider, "getRedactionSourceUrl", {{"fileNodeId", id}});
            }).find("not found"),
            std::string::npos);
  EXPECT_NE(refusal([&] {
              core.call(clerk, "createRedactedArtifact",
                        {{"originalId", id}, {"contentHash", sha256Hex(copyBytes)}, {"size", copyBytes.size()}});
            }).find("Not Authorized"),
            std::string::npos);
  // The hash of empty input is still a well-formed SHA-256, so it is the size of zero that is
  // refused here.
  EXPECT_EQ(refusal([&] { registerCopy(id, "", {{"size", 0}}); }), "the redacted copy is empty");
  EXPECT_EQ(refusal([&] { registerCopy(id, copyBytes, {{"contentHash", "abc"}}); }), "contentHash must be a SHA-256 in hex");
  EXPECT_EQ(refusal([&] {
              // The text parses as JSON but holds an array, so parsing alone is not enough: the
              // top level has to be an object.
              registerCopy(id, copyBytes, {{"metadataDispositionJson", "[1]"}});
            }),
            "metadataDispositionJson must be a JSON object");
}

TEST_F(RedactedCopy, TheCopyIsPairedOnlyOnceItsBytesArriveAndAFailedUploadCanBeRetried) {
  const std::string originalId = awaitingOriginal();
  // Kept for comparison after the pairing, which must not touch the original's stored bytes.
  const std::string before = storedBytes(originalId);

  const json first = registerCopy(originalId, copyBytes, {{"metadataDispositionJson", R"({"v":1,"form":"pdf-rebuild-image"})"}});
  const std::string firstId = first["id"];
  EXPECT_EQ(first["state"], "internal_pending_review");
  EXPECT_EQ(first["pairedOriginalId"], originalId);
  EXPECT_EQ(first["requestId"], requestId);
  // registered but without bytes: nothing is paired, locked or releasable
  EXPECT_EQ(file(originalId)["state"], "needs_redaction");
  // The link may be missing or null; both mean unpaired.
  EXPECT_FALSE(file(originalId).contains("pairedRedactedId") && file(originalId)["pairedRedactedId"].is_string());
  // No bytes have been sent for the copy yet, so the upload event is written at registration and
  // already carries the disposition text.
  EXPECT_NE(events("file.uploaded").back()["payloadJson"].get<std::string>().find("pdf-rebuild-image"), std::string::npos);

  // the upload fails: other bytes than the ones registered
  EXPECT_EQ(put(reviewer, firstId, "application/pdf", std::string(copyBytes.size(), 'x')), 400u);
  EXPECT_EQ(file(originalId)["state"], "needs_redaction");
  // A failed upload changes neither record. The original stays in needs_redaction, and that is
  // what makes the retry below possible.
  EXPECT_EQ(file(firstId)["state"], "internal_pending_review");

  // the retry registers a new copy and retires the one whose bytes never came
  const std::string secondId = registerCopy(originalId, copyBytes)["id"];
  EXPECT_EQ(file(firstId)["state"], "discarded");
  // Storing the bytes is what completes the pairing: this one upload locks the original, links
  // both records and marks the copy redacted, with no further call.
  EXPECT_EQ(put(reviewer, secondId, "application/pdf", copyBytes), 200u);

  const json original = file(originalId);
  const json copy = file(secondId);
  EXPECT_EQ(original["state"], "locked_internal");
  EXPECT_EQ(original["pairedRedactedId"], secondId);
  EXPECT_EQ(copy["state"], "redacted");
  EXPECT_EQ(copy["pairedOriginalId"], originalId);
  // The decision is credited to the reviewer who made the copy, although the state changed during
  // the upload.
  EXPECT_EQ(copy["decidedBy"], "user:rita");
  EXPECT_EQ(storedBytes(secondId), copyBytes);
  EXPECT_EQ(storedBytes(originalId), before);
  const auto redacted = events("file.redacted");
  ASSERT_EQ(redacted.size(), 1u);
  // The event is filed under the original, not under the copy.
  EXPECT_EQ(redacted[0]["fileNodeId"], originalId);

  // the paired original takes no further copy, and the retired copy takes no bytes
  EXPECT_EQ(refusal([&] { registerCopy(originalId, copyBytes); }),
            "already redacted — this is the locked original; re-redact the artifact");
  // put() fails while asking for an upload address, so this arrives as an error and not as a
  // storage status.
  EXPECT_EQ(refusal([&] { put(reviewer, firstId, "application/pdf", copyBytes); }), "only a file pending review takes an upload");
}

TEST_F(RedactedCopy, TheBoxesLegalReasonsAreKeptOnTheCopy) {
  const std::string originalId = awaitingOriginal();
  // Four boxes, one without a reason and one repeating an earlier one: 87-2-b, null, 87-2-g,
  // 87-2-b. The copy must keep each reason once and skip the null, which leaves b and g.
  const json boxes = {{"v", 1},
                      {"form", "pdf-rebuild-image"},
                      {"redactions",
                       {{{"exemptionId", "pol-87-2-b"}},
                        {{"exemptionId", nullptr}},
                        {{"exemptionId", "pol-87-2-g"}},
                        {{"exemptionId", "pol-87-2-b"}}}}};
  const json copy = registerCopy(originalId, copyBytes, {{"metadataDispositionJson", boxes.dump()}});
  EXPECT_EQ(file(copy["id"])["exemptions"], json::array({"pol-87-2-b", "pol-87-2-g"}));

  // a copy whose boxes name no reason carries none
  const json none = registerCopy(originalId, copyBytes + " again", {{"metadataDispositionJson", R"({"v":1,"redactions":[{}]})"}});
  // A field that is absent and one that is null both count as no reason.
  EXPECT_TRUE(!file(none["id"]).contains("exemptions") || file(none["id"])["exemptions"].is_null());
}

TEST_F(RedactedCopy, ACopyIdenticalToItsOriginalIsRefusedAndNeverPaired) {
  const std::string originalId = awaitingOriginal();
  const std::string identical =
      "this blacked-out copy is identical to the original — nothing was blacked out; black out the file and upload the result";
  EXPECT_EQ(refusal([&] { registerCopy(originalId, originalBytes); }), identical);
  // the hash in upper case names the same bytes
  std::string upper = sha256Hex(originalBytes);
  // The cast is needed because toupper is undefined for negative char values. The comparison must
  // treat hex digits alike in either case, or an upper-case hash would slip past the identity
  // check.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(refusal([&] { registerCopy(originalId, originalBytes, {{"contentHash", upper}}); }), identical);
  EXPECT_EQ(file(originalId)["state"], "needs_redaction");

  // a copy registered before the original's bytes were (re)stored as the same bytes is not paired
  const std::string copyId = registerCopy(originalId, copyBytes)["id"];
  {
    // Makes the stored original carry the copy's hash after registration has already compared the
    // two. Only a second comparison when the bytes arrive can notice it. The braces release the
    // statement and the pooled connection before the upload starts.
    auto db = core.pool.acquire();
    auto st = db->prepare("UPDATE objects SET sha256 = ? WHERE key = ?");
    st.bindAll({sha256Hex(copyBytes), svc::ObjectStorage::fileKey("t1", originalId)});
    st.step();
  }
  // The upload itself is in order and answers 200; the copy is discarded as a result of the
  // pairing check, not of the storage. The original stays open for another black-out.
  EXPECT_EQ(put(reviewer, copyId, "application/pdf", copyBytes), 200u);
  EXPECT_EQ(file(copyId)["state"], "discarded");
  EXPECT_EQ(file(originalId)["state"], "needs_redaction");
}

TEST_F(RedactedCopy, ACopyWhoseOriginalWasPairedMeanwhileIsDiscardedOnArrival) {
  const std::string originalId = awaitingOriginal();
  const std::string copyId = registerCopy(originalId, copyBytes)["id"];
  // someone else's copy was paired while this one was uploading
  set(originalId, {{"state", "locked_internal"}, {"pairedRedactedId", "someone-elses"}});
  // The status speaks for the bytes alone. Whether the copy could still be paired shows in its
  // state, which has to be read separately.
  EXPECT_EQ(put(reviewer, copyId, "application/pdf", copyBytes), 200u);
  EXPECT_EQ(file(copyId)["state"], "discarded");
  // The pairing that came first must stay; overwriting the link would leave the other copy without
  // its original.
  EXPECT_EQ(file(originalId)["pairedRedactedId"], "someone-elses");
}

TEST_F(RedactedCopy, RecoveryLiftsALockWithoutStoredBytesAndFinishesAPairingACrashInterrupted) {
  svc::Principal rao = Core::user("t1", "rae");
  rao.roles = {"rao"};

  // a lock whose copy never got its bytes
  const std::string lockedId = awaitingOriginal();
  // Inserted straight into the store, so the record claims to be a finished copy of 10 bytes while
  // the storage holds no object for it.
  const std::string emptyCopy = core.store.insertRaw(core.m("FileNode"), "t1",
                                                     {{"requestId", requestId},
                                                      {"name", "x (redacted).pdf"},
                                                      {"state", "redacted"},
                                                      {"pairedOriginalId", lockedId},
                                                      {"size", 10}})["id"];
  set(lockedId, {{"state", "locked_internal"}, {"pairedRedactedId", emptyCopy}});
  // Recovery looks for the copy's bytes and finds none, so it undoes the lock: the original
  // returns to needs_redaction without a link, and the empty copy is discarded.
  EXPECT_EQ(core.call(rao, "recoverOrphanedRedactionLock", {{"fileId", lockedId}})["action"], "unlocked");
  EXPECT_EQ(file(lockedId)["state"], "needs_redaction");
  EXPECT_TRUE(file(lockedId)["pairedRedactedId"].is_null());
  EXPECT_EQ(file(emptyCopy)["state"], "discarded");
  EXPECT_EQ(events("file.redaction-lock-recovered").size(), 1u);

  // bytes stored but the process ended before the pairing
  core.objects.setStoredHook([](const std::string&, const std::string&, const std::filesystem::path&) {});
  // This registration is accepted because the recovery above put the original back into
  // needs_redaction.
  const std::string copyId = registerCopy(lockedId, copyBytes)["id"];
  EXPECT_EQ(put(reviewer, copyId, "application/pdf", copyBytes), 200u);
  EXPECT_EQ(file(lockedId)["state"], "needs_redaction");
  // The same call now takes the other way: the original has no lock, but a registered copy with
  // its bytes waits for it, so the pairing is completed.
  EXPECT_EQ(core.call(rao, "recoverOrphanedRedactionLock", {{"fileId", lockedId}})["action"], "paired");
  EXPECT_EQ(file(lockedId)["pairedRedactedId"], copyId);
  EXPECT_EQ(file(copyId)["state"], "redacted");

  // a sound lock stands
  EXPECT_EQ(core.call(rao, "recoverOrphanedRedactionLock", {{"fileId", lockedId}})["recovered"], false);
  EXPECT_EQ(file(lockedId)["pairedRedactedId"], copyId);
  EXPECT_NE(refusal([&] {
              core.call(reviewer, "recoverOrphanedRedactionLock", {{"fileId", lockedId}});
            }).find("Not Authorized"),
            std::string::npos);
}

// Decisions on a paired copy and its original after an appeal reopened them, and the
// records officer's corrections: a finished black-out discarded, a removed file restored.
class CopyDecisions : public RedactedCopy {
 protected:
  svc::Principal rao = Core::user("t1", "rae");
  std::string originalId, copyId;

  // The base setup must run first, since it gives the reviewer a role and creates the request. The
  // upload at the end completes the pairing, so every test starts with the original in
  // locked_internal and the copy in redacted.
  void SetUp() override {
    RedactedCopy::SetUp();
    rao.roles = {"rao"};
    originalId = awaitingOriginal();
    copyId = registerCopy(originalId, copyBytes)["id"];
    EXPECT_EQ(put(reviewer, copyId, "application/pdf", copyBytes), 200u);
  }
  // what an overturned appeal does to the pair
  void reopen() {
    // Both files go back to review, but the links between them are left alone, so the copy still
    // stands beside its original.
    for (const auto& id : {originalId, copyId})
      set(id, {{"state", "internal_pending_review"}, {"reopenedByAppealId", "appeal-1"}});
  }
  // Asks for one transition, as the reviewer unless another principal is given. from is sent as
  // the expected state, and extra adds arguments such as the exemptions for withholding.
  json move(const std::string& id, const std::string& from, const std::string& to, json extra = json::object(),
            const svc::Principal* who = nullptr) {
    json args = {{"fileId", id}, {"expectedState", from}, {"to", to}};
    args.update(extra);
    return core.call(who ? *who : reviewer, "transitionFileNode", args);
  }
};

TEST_F(CopyDecisions, AReopenedCopyIsKeptFromEitherFileAndTheOriginalIsNeverClearedWhileItStands) {
  reopen();
  // While the copy stands, neither file can be released whole. Clearing the original would publish
  // what the copy blacks out, and the copy has only two ways to go: kept or discarded.
  EXPECT_EQ(refusal([&] { move(originalId, "internal_pending_review", "cleared"); }),
            "this file has a blacked-out copy: keep the copy, black the file out again, or keep it private — "
            "the original is never released while its copy stands");
  EXPECT_EQ(refusal([&] { move(copyId, "internal_pending_review", "cleared"); }),
            "a blacked-out copy is kept or discarded; decide its original instead");
  // One move on the copy settles both files: the original is locked again and the link is
  // unchanged.
  move(copyId, "internal_pending_review", "redacted");
  EXPECT_EQ(file(copyId)["state"], "redacted");
  EXPECT_EQ(file(originalId)["state"], "locked_internal");
  EXPECT_EQ(file(originalId)["pairedRedactedId"], copyId);
  EXPECT_NE(events("file.disposition-changed").at(0)["payloadJson"].get<std::string>().find("blacked-out copy kept"),
            std::string::npos);

  // kept from the original's side: the same pairing back
  reopen();
  // The original is moved this time, and the copy has to follow it back to redacted.
  move(originalId, "internal_pending_review", "locked_internal");
  EXPECT_EQ(file(copyId)["state"], "redacted");
  EXPECT_EQ(file(originalId)["state"], "locked_internal");

  // a copy whose stored bytes are not the ones it was registered with is not kept
  reopen();
  {
    // Changes the stored object's hash and leaves the copy's record as it was, so the two no
    // longer agree.
    auto db = core.pool.acquire();
    auto st = db->prepare("UPDATE objects SET sha256 = ? WHERE key = ?");
    st.bindAll({sha256Hex("other bytes"), svc::ObjectStorage::fileKey("t1", copyId)});
    st.step();
  }
  // Keeping a copy compares the stored hash with the registered one again. Without this a reopened
  // pair could be locked around bytes that nobody registered.
  EXPECT_EQ(refusal([&] { move(copyId, "internal_pending_review", "redacted"); }),
            "the blacked-out copy's stored bytes are missing or differ; black the file out again instead");
}

TEST_F(CopyDecisions, DecidingAReopenedOriginalAgainDiscardsItsCopyAndANewCopyJoinsTheAppeal) {
  reopen();
  // Sending the original back for black-out gives up the old copy in the same step. The link must
  // be cleared too, since a file that still names a copy is refused as already redacted.
  move(originalId, "internal_pending_review", "needs_redaction");
  EXPECT_EQ(file(copyId)["state"], "discarded");
  json original = file(originalId);
  EXPECT_EQ(original["state"], "needs_redaction");
  EXPECT_TRUE(original["pairedRedactedId"].is_null());
  // the black-out made again belongs to the appeal's corrected release
  const std::string again = registerCopy(originalId, "%PDF-1.4 blacked out again")["id"];
  // The new copy takes the appeal's id from its original at registration, before its bytes arrive.
  EXPECT_EQ(file(again)["reopenedByAppealId"], "appeal-1");
  EXPECT_EQ(put(reviewer, again, "application/pdf", "%PDF-1.4 blacked out again"), 200u);
  EXPECT_EQ(file(originalId)["pairedRedactedId"], again);

  // withheld instead: the copy goes, the reason stays on the original
  set(originalId, {{"state", "internal_pending_review"}});
  set(again, {{"state", "internal_pending_review"}});
  // Only the states were put back to review, so the link to the copy is still there. Withholding
  // the original has to discard the copy and clear that link itself.
  move(originalId, "internal_pending_review", "withheld", {{"exemptions", {"pol-87-2-b"}}});
  EXPECT_EQ(file(again)["state"], "discarded");
  EXPECT_EQ(file(originalId)["state"], "withheld");
  EXPECT_TRUE(file(originalId)["pairedRedactedId"].is_null());
}

TEST_F(CopyDecisions, DiscardingAReopenedCopySendsItsOriginalBackToBeDecidedAfresh) {
  reopen();
  // The copy is given up while the appeal is open, so the original stays in review and keeps the
  // appeal's id. It does not go on to needs_redaction, because the whole decision is open again.
  move(copyId, "internal_pending_review", "discarded");
  EXPECT_EQ(file(copyId)["state"], "discarded");
  json original = file(originalId);
  EXPECT_EQ(original["state"], "internal_pending_review");
  EXPECT_TRUE(original["pairedRedactedId"].is_null());
  EXPECT_EQ(original["reopenedByAppealId"], "appeal-1");
  // with no copy standing, released whole is a decision like any other
  move(originalId, "internal_pending_review", "cleared");
  EXPECT_EQ(file(originalId)["state"], "cleared");
}

TEST_F(CopyDecisions, ARecordsOfficerCorrectsAFinishedBlackOutThatNoReleaseHolds) {
  // No appeal has reopened the pair here, so the copy is finished. A reviewer, who may discard a
  // reopened copy, may not undo this one.
  EXPECT_EQ(refusal([&] { move(copyId, "redacted", "discarded"); }),
            "only your records officer can correct a finished black-out");
  // Even the records officer cannot unlock the original directly. The way there is to discard the
  // copy, which keeps the two records in step.
  EXPECT_EQ(refusal([&] { move(originalId, "locked_internal", "needs_redaction", json::object(), &rao); }),
            "a file that is locked_internal cannot be moved to needs_redaction");

  // in a prepared package, the copy is not corrected (the package would lose it)
  core.store.update(core.m("FileNode"), "t1", {{"id", copyId}, {"scanState", "clean"}}, nullptr);
  // The package has only been assembled, not released, and that is already enough to hold the
  // copy.
  const std::string releaseId = core.call(rao, "assembleReleasePackage", {{"requestId", requestId}, {"fileIds", {copyId}}})["id"];
  EXPECT_EQ(refusal([&] { move(copyId, "redacted", "discarded", json::object(), &rao); }),
            "this blacked-out copy is already in a release package; only a copy that has not been released can be corrected");
  // Set directly in the store. A revoked package no longer counts as holding the copy, so the move
  // refused above now goes through.
  core.store.update(core.m("ReleasePackage"), "t1", {{"id", releaseId}, {"status", "revoked"}}, nullptr);

  // Discarding a finished copy sends the original to needs_redaction, ready to be blacked out
  // again. Discarding a reopened one leaves it in internal_pending_review instead.
  move(copyId, "redacted", "discarded", json::object(), &rao);
  EXPECT_EQ(file(copyId)["state"], "discarded");
  json original = file(originalId);
  EXPECT_EQ(original["state"], "needs_redaction");
  EXPECT_TRUE(original["pairedRedactedId"].is_null());
  EXPECT_EQ(original["decidedBy"], "user:rae");
  EXPECT_NE(events("file.disposition-changed").back()["payloadJson"].get<std::string>().find("black-out corrected"),
            std::string::npos);
  // and it can be blacked out again
  EXPECT_EQ(core.call(reviewer, "getRedactionSourceUrl", {{"fileNodeId", originalId}})["watermarked"], false);
}

TEST_F(CopyDecisions, ARecordsOfficerRestoresARemovedFileButNeverADiscardedCopy) {
  // No bytes are uploaded for this file; removing and restoring it concerns the record alone.
  const std::string removed =
      core.call(clerk, "createFileNode", {{"requestId", requestId}, {"name", "notes.txt"}, {"size", 4}})["id"];
  move(removed, "internal_pending_review", "discarded");
  // move() acts as the reviewer by default, so this tests the role: the same move succeeds below
  // for the records officer.
  EXPECT_EQ(refusal([&] { move(removed, "discarded", "internal_pending_review"); }),
            "only your records officer can restore a removed file");
  // Restoring puts the file back to be decided from the start, so the name of whoever removed it
  // is cleared, and one event records the return.
  move(removed, "discarded", "internal_pending_review", json::object(), &rao);
  EXPECT_EQ(file(removed)["state"], "internal_pending_review");
  EXPECT_TRUE(file(removed)["decidedBy"].is_null());
  EXPECT_EQ(events("file.requeued").size(), 1u);

  reopen();
  move(copyId, "internal_pending_review", "discarded");
  // Discarding the copy has already cut the original's link to it, so bringing the copy back would
  // leave it without its pair. The test asks only that the move is refused, not for a particular
  // wording.
  EXPECT_NE(refusal([&] { move(copyId, "discarded", "internal_pending_review", json::object(), &rao); }), "");
  EXPECT_EQ(file(copyId)["state"], "discarded");
}

}  // namespace
}  // namespace ledgrove::svctest
