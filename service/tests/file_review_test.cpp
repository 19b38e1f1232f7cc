// Review decisions on files, the virus check on stored bytes, stamped previews, and the
// local personal-information detectors.

#include <map>
#include <set>

#include "content/exemption_hints.h"
#include "content/pii_detectors.h"
#include "fixture.h"
#include "storage/object_store.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// The standard antivirus test string, harmless in itself. It is joined at run time, so this source
// does not hold the whole string that scanners look for.
std::string eicar() { return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*"; }

// Sets up one request in tenant t1 with an uploader and a reviewer, and a caller in t2. Most tests
// upload files, decide on them, then read the file row and the audit events from the store.
// upload() goes the whole way a page does, so the virus check has run by the time it returns;
// decide() sends one transition with the state the reviewer is taken to have seen.
class FileReview : public ::testing::Test {
 protected:
  Core core;
  svc::Principal clerk = Core::user("t1", "clerk");
  svc::Principal reviewer = Core::user("t1", "rita");
  svc::Principal other = Core::user("t2", "otto");
  std::string requestId;

  void SetUp() override {
    // The caller in t2 has both roles because it uploads and decides its own files there, with no
    // second person.
    clerk.roles = {"intake-clerk"};
    reviewer.roles = {"reviewer"};
    other.roles = {"reviewer", "intake-clerk"};
    requestId = core.store.insertRaw(core.m("Request"), "t1", {{"status", "assembling"}})["id"];
  }

  // A custody record with its bytes stored through the upload address, as a page makes it.
  std::string upload(const svc::Principal& who, const std::string& request, const std::string& name, const std::string& type,
                     const std::string& bytes) {
    // The record comes first and declares the size and hash of the bytes; only then can an upload
    // address be asked for by its id.
    const json node = core.call(who, "createFileNode",
                                {{"requestId", request},
                                 {"name", name},
                                 {"contentType", type},
                                 {"size", bytes.size()},
                                 {"contentHash", sha256Hex(bytes)}});
    const std::string id = node["id"];
    const json grant = core.call(who, "getFileUploadUrl", {{"fileNodeId", id}});
    const std::string url = grant["url"];
    // The request repeats what was declared: the path part of the granted address, the content
    // type, the granted checksum and the exact size.
    svc::ObjectRequestHead head{"PUT", url.substr(url.find("/objects/")), type, std::string(grant["checksumSha256"]),
                                bytes.size()};
    auto admitted = core.objects.admitPut(head, svc::unixNow());
    // An admitted upload comes back as a PendingPut; the variant holds something else when it was
    // refused.
    auto* put = std::get_if<svc::PendingPut>(&admitted);
    EXPECT_NE(put, nullptr);
    // Returns early, because ASSERT is not possible in a function with a result and the pointer
    // must not be used when null.
    if (!put) return id;
    // The bytes go to the temporary path the store handed out, and finishPut then completes the
    // upload, so the file must be written first.
    svc::writeFile(put->temp, bytes);
    EXPECT_EQ(core.objects.finishPut(*put).status, 200u);
    return id;
  }

  // Reads the row past the API and dereferences it, so the id must exist in the given tenant.
  json file(const std::string& id, const std::string& tenant = "t1") { return *core.store.get(core.m("FileNode"), tenant, id); }

  // By default the reviewer decides on a file seen as pending; extra can add arguments or replace
  // these. The caller is a pointer because a default argument cannot name a member such as
  // reviewer.
  json decide(const std::string& id, const std::string& to, json extra = json::object(), const svc::Principal* who = nullptr) {
    json args = {{"fileId", id}, {"expectedState", "internal_pending_review"}, {"to", to}};
    args.update(extra);
    return core.call(who ? *who : reviewer, "transitionFileNode", args);
  }

  // Audit entries of tenant t1 of one type, in the order the store lists them.
  std::vector<json> events(const std::string& type) {
    std::vector<json> out;
    for (const auto& e : core.store.list(core.m("Event"), "t1", {}).rows)
      if (e.value("type", "") == type) out.push_back(e);
    return out;
  }

  // Writes the tenant row with both suggestion kinds switched on. A test that does not call this
  // runs with suggestions off.
  void aiOn() {
    core.store.insertRaw(core.m("Tenant"), "t1",
                         {{"id", "t1"}, {"aiConfigJson", R"({"v":1,"enabled":true,"kinds":{"pii":true,"exemption":true}})"}});
  }
};

TEST_F(FileReview, StoredBytesAreScannedAndAnInfectedFileIsNeverClearedOrOpened) {
  const std::string clean = upload(clerk, requestId, "letter.txt", "text/plain", "Dear clerk, here are the minutes.");
  const std::string bad = upload(clerk, requestId, "eicar.com", "application/octet-stream", eicar());
  // No scan was asked for: the verdict is there as soon as the upload has finished.
  EXPECT_EQ(file(clean)["scanState"], "clean");
  EXPECT_EQ(file(bad)["scanState"], "infected");
  EXPECT_EQ(events("file.scanned").size(), 2u);

  // Sending the file on for redaction is refused as well as clearing it, so an infected file
  // cannot move on through either step.
  EXPECT_EQ(refusal([&] { decide(bad, "cleared"); }), "file is infected — quarantined");
  EXPECT_EQ(refusal([&] { decide(bad, "needs_redaction"); }), "file is infected — quarantined");
  EXPECT_EQ(refusal([&] {
              core.call(reviewer, "getFileRenderUrl", {{"fileNodeId", bad}, {"renderKind", "download"}});
            }),
            "file is infected — quarantined");
  // a re-check gives the same verdict and is recorded as such
  EXPECT_EQ(core.call(reviewer, "rescanFile", {{"fileNodeId", bad}})["scanState"], "infected");
  EXPECT_EQ(events("file.rescanned").size(), 1u);
  // Neither the refused decisions nor the re-check moved the file out of review.
  EXPECT_EQ(file(bad)["state"], "internal_pending_review");
}

TEST_F(FileReview, TheIntakeOriginalIsKeptWithTheRequestUntilARecordsOfficerSendsItToReview) {
  // Made without stored bytes: here the channel marks the file as the request's own intake
  // message, and its state is the same as that of any file awaiting review.
  const json made = core.call(
      clerk, "createFileNode",
      {{"requestId", requestId}, {"name", "request.eml"}, {"size", 5}, {"contentType", "message/rfc822"}, {"channel", "email"}});
  const std::string id = made["id"];
  svc::Principal rao = Core::user("t1", "rae");
  rao.roles = {"rao"};
  const std::string kept =
      "this is the request's own intake original, kept with the request; only your records officer can send it to review";
  // Eight refusals, two roles by four outcomes. They show that even the records officer cannot
  // decide the file before it has been sent to review.
  for (const auto* who : {&reviewer, &rao})
    for (const char* to : {"cleared", "withheld", "needs_redaction", "discarded"})
      EXPECT_EQ(refusal([&] {
                  // Withholding needs a reason, so one is given; otherwise the refusal could be
                  // about that and not about the original.
                  decide(id, to, to == std::string("withheld") ? json{{"exemptions", {"ex-1"}}} : json::object(), who);
                }),
                kept)
          << to;
  // The reviewer may not send it to review either. The records officer's same call is accepted
  // next, although the expected and the new state are equal.
  EXPECT_EQ(refusal([&] { decide(id, "internal_pending_review"); }), kept);

  // sent to review it is one of the request's records, decided like any other
  decide(id, "internal_pending_review", json::object(), &rao);
  // The state was already pending, so the lost channel is what changed. With it gone, the
  // reviewer's decision to withhold goes through below.
  EXPECT_TRUE(file(id)["channel"].is_null());
  EXPECT_EQ(file(id)["state"], "internal_pending_review");
  EXPECT_EQ(events("file.intake-original-to-review").size(), 1u);
  decide(id, "withheld", {{"exemptions", {"ex-1"}}});
  EXPECT_EQ(file(id)["state"], "withheld");
}

TEST_F(FileReview, DecisionsFollowTheStateMachineWithTheirAuditAndNotice) {
  // Each file takes one path: a is cleared, b is withheld, and c goes to redaction and back and is
  // then used for the rules on removal.
  const std::string a = upload(clerk, requestId, "a.txt", "text/plain", "alpha");
  const std::string b = upload(clerk, requestId, "b.txt", "text/plain", "beta");
  const std::string c = upload(clerk, requestId, "c.txt", "text/plain", "gamma");

  decide(a, "cleared");
  json cleared = file(a);
  EXPECT_EQ(cleared["state"], "cleared");
  // The decider is stored with a kind prefix before the name, not as the bare user name.
  EXPECT_EQ(cleared["decidedBy"], "user:rita");
  EXPECT_TRUE(cleared["decidedAt"].is_string());
  EXPECT_EQ(events("file.cleared").size(), 1u);
  // Clearing also leaves a notice for the desk, apart from the audit entry.
  EXPECT_EQ(core.store.list(core.m("DeskEvent"), "t1", {}).rows.at(0)["type"], "file.cleared");
  // a second reviewer who saw the file pending loses
  EXPECT_EQ(refusal([&] { decide(a, "withheld", {{"exemptions", {"ex-1"}}}); }).rfind("ConditionalCheckFailed", 0), 0u);

  // The refusal leaves b pending, so the next two attempts start from the same state.
  EXPECT_EQ(refusal([&] { decide(b, "withheld"); }),
            "a file is kept private only with a reason: pick an exemption or give another reason");
  // A reason made only of spaces counts as none.
  EXPECT_EQ(refusal([&] {
              decide(b, "withheld", {{"otherReason", "   "}});
            }),
            "a file is kept private only with a reason: pick an exemption or give another reason");
  // The repeated exemption is stored once, and the spaces around the free-text reason are trimmed.
  decide(b, "withheld", {{"exemptions", {"pol-87-2-b", "pol-87-2-b"}}, {"otherReason", " HIPAA "}});
  EXPECT_EQ(file(b)["exemptions"], json::array({"pol-87-2-b"}));
  // The payload is JSON kept as a string inside the row, so it has to be parsed before its fields
  // can be read.
  EXPECT_EQ(json::parse(events("file.withheld").at(0)["payloadJson"].get<std::string>())["otherReason"], "HIPAA");
  // the reason stays on the file for the record, not only in the audit entry
  EXPECT_EQ(file(b)["otherReason"], "HIPAA");
  // A cleared file carries no reason.
  EXPECT_TRUE(file(a)["otherReason"].is_null());

  decide(c, "needs_redaction");
  EXPECT_EQ(events("file.routed-for-redaction").size(), 1u);
  // sent back by the one who sent it there; another reviewer may not change it
  svc::Principal second = Core::user("t1", "sam");
  second.roles = {"reviewer"};
  // Built by hand because decide() assumes a pending file, while this one is expected in
  // needs_redaction.
  json back = {{"fileId", c}, {"expectedState", "needs_redaction"}, {"to", "internal_pending_review"}};
  // Same role and tenant as the first reviewer, so only the person differs.
  EXPECT_NE(refusal([&] { core.call(second, "transitionFileNode", back); }), "");
  core.call(reviewer, "transitionFileNode", back);
  EXPECT_EQ(file(c)["state"], "internal_pending_review");
  // Back in review the file has no decider, as though it had not been decided.
  EXPECT_TRUE(file(c)["decidedBy"].is_null());

  // an uploader does not decide, and takes back only their own upload whose bytes never arrived
  EXPECT_NE(refusal([&] { decide(c, "cleared", json::object(), &clerk); }), "");
  // The clerk uploaded this file, but its bytes are stored, so being the uploader is no longer
  // enough to remove it.
  EXPECT_EQ(refusal([&] { decide(c, "discarded", json::object(), &clerk); }),
            "only a reviewer or your records officer can remove a file whose upload finished");
  // Only the record is made and no bytes follow, which stands for an upload that broke off.
  const std::string failed =
      core.call(clerk, "createFileNode", {{"requestId", requestId}, {"name", "lost.pdf"}, {"size", 9}})["id"];
  // The supervisor role does not help here: the record belongs to another uploader.
  svc::Principal secondClerk = Core::user("t1", "cleo");
  secondClerk.roles = {"intake-clerk", "supervisor"};
  EXPECT_EQ(refusal([&] { decide(failed, "discarded", json::object(), &secondClerk); }),
            "only a reviewer or your records officer can remove a file someone else uploaded");
  decide(failed, "discarded", json::object(), &clerk);
  EXPECT_EQ(file(failed)["state"], "discarded");
  // Set directly in the store. The file is pending and the caller is a reviewer, who could
  // otherwise remove it, so the hold alone explains the refusal.
  core.store.update(core.m("FileNode"), "t1", {{"id", c}, {"legalHold", true}}, nullptr);
  EXPECT_EQ(refusal([&] { decide(c, "discarded"); }), "under legal hold — destructive changes are frozen");
}

// A decision may name an earlier copy as its source. The copy must be in the caller's tenant, hold
// the same bytes and have been decided the same way; each refusal below breaks one of these.
TEST_F(FileReview, ADecisionIsReusedOnlyFromACopyOfTheSameFileInTheSameTenant) {
  const std::string otherRequest = core.store.insertRaw(core.m("Request"), "t1", {{"status", "assembling"}})["id"];
  const std::string earlier = upload(clerk, otherRequest, "same.txt", "text/plain", "same bytes");
  const std::string now = upload(clerk, requestId, "same.txt", "text/plain", "same bytes");
  const std::string different = upload(clerk, requestId, "else.txt", "text/plain", "other bytes");
  const std::string t2Request = core.store.insertRaw(core.m("Request"), "t2", {{"status", "assembling"}})["id"];
  const std::string foreign = upload(other, t2Request, "same.txt", "text/plain", "same bytes");
  // Cleared beforehand, so that the foreign copy meets every condition except the tenant.
  core.call(other, "transitionFileNode", {{"fileId", foreign}, {"expectedState", "internal_pending_review"}, {"to", "cleared"}});

  EXPECT_EQ(refusal([&] { decide(now, "cleared", {{"adoptedFrom", foreign}}); }), "FileNode " + foreign + " not found");
  // The earlier copy has the right bytes but is itself still pending, so there is no decision to
  // reuse.
  EXPECT_EQ(refusal([&] { decide(now, "cleared", {{"adoptedFrom", earlier}}); }), "that copy was not decided as cleared");
  decide(earlier, "cleared");
  EXPECT_EQ(refusal([&] {
              decide(different, "cleared", {{"adoptedFrom", earlier}});
            }),
            "a decision can be reused only from a copy of the same file");
  // The refusals above left this file pending, so the same call works now that the earlier copy is
  // cleared.
  decide(now, "cleared", {{"adoptedFrom", earlier}});
  // Tenant t1 has two of these entries by now, for the earlier copy and for this one; back() takes
  // the one listed last.
  EXPECT_EQ(json::parse(events("file.cleared").back()["payloadJson"].get<std::string>())["adoptedFrom"], earlier);
}

TEST_F(FileReview, PreviewsAreStampedForPdfsAndTextAndUnavailableForOtherTypes) {
  const std::string pdf = upload(clerk, requestId, "minutes.pdf", "application/pdf", onePagePdf("Board minutes"));
  // Holds a tab, a control character and a byte that is not valid UTF-8, and must still give a
  // preview. The space after \x01 also ends the hex escape.
  const std::string txt = upload(clerk, requestId, "notes.txt", "text/plain", "From: clerk@example.org\nnotes\tand\x01 more\xff");
  // Only white space, so there is no text to show, and it is answered like a type that has no
  // preview.
  const std::string blank = upload(clerk, requestId, "blank.txt", "text/plain", " \n\n");
  const std::string video = upload(clerk, requestId, "hearing.mp4", "video/mp4", "not really a video");
  reviewer.peer = "127.0.0.1";
  const json preview = core.call(reviewer, "getFileRenderUrl", {{"fileNodeId", pdf}});
  EXPECT_EQ(preview["watermarked"], true);
  EXPECT_EQ(preview["contentType"], "image/png");
  const std::string url = preview["url"];
  // Fetches the preview as a browser would, from the path part of the returned address.
  const svc::ObjectAnswer served = core.objects.get({"GET", url.substr(url.find("/objects/")), "", {}, {}}, svc::unixNow());
  ASSERT_EQ(served.status, 200u);
  // Matches the name exactly, including its case, and gives an empty string for a header that is
  // absent.
  auto header = [&](const char* name) {
    for (const auto& [k, v] : served.headers)
      if (k == name) return v;
    return std::string();
  };
  EXPECT_EQ(header("Content-Type"), "image/png");
  // rfind with position 0 tests for a prefix, so a file name may follow.
  EXPECT_EQ(header("Content-Disposition").rfind("inline", 0), 0u);
  EXPECT_EQ(header("X-Content-Type-Options"), "nosniff");
  EXPECT_NE(header("Content-Security-Policy").find("sandbox"), std::string::npos);
  // Fetching the image added no second entry: asking for the address is what counts as a view. The
  // entry names the viewer.
  const auto viewed = events("file.viewed");
  ASSERT_EQ(viewed.size(), 1u);
  EXPECT_NE(viewed[0]["payloadJson"].get<std::string>().find("rita"), std::string::npos);

  // a text file is shown as its text, stamped as the other previews are
  const json text = core.call(reviewer, "getFileRenderUrl", {{"fileNodeId", txt}});
  EXPECT_EQ(text["watermarked"], true);
  EXPECT_EQ(text["contentType"], "image/png");
  const std::string textUrl = text["url"];
  const svc::ObjectAnswer shown =
      core.objects.get({"GET", textUrl.substr(textUrl.find("/objects/")), "", {}, {}}, svc::unixNow());
  ASSERT_EQ(shown.status, 200u);
  EXPECT_EQ(events("file.viewed").size(), 2u);
  for (const std::string& none : {blank, video})
    EXPECT_EQ(core.call(reviewer, "getFileRenderUrl", {{"fileNodeId", none}}), json({{"warning", "preview-unavailable"}}));
  // A download gives the file without a stamp and is recorded under its own event, so the count of
  // views is not affected.
  const json download = core.call(reviewer, "getFileRenderUrl", {{"fileNodeId", txt}, {"renderKind", "download"}});
  EXPECT_EQ(download["watermarked"], false);
  EXPECT_EQ(events("file.downloaded").size(), 1u);
}

TEST_F(FileReview, SuggestionsNeedTheAiKindAndReadTheKeptText) {
  // The number sits inside a PDF, so finding it depends on the text that was taken from the file's
  // bytes.
  const std::string pdf = upload(clerk, requestId, "intake.pdf", "application/pdf", onePagePdf("SSN 123-45-6789 on file"));
  const json args = {{"requestId", requestId}, {"fileId", pdf}, {"kind", "pii"}};
  // Refused although the role and the file are right. The same arguments succeed after aiOn().
  EXPECT_EQ(refusal([&] { core.call(reviewer, "createPiiSuggestion", args); }),
            "AI personal-information suggestions are switched off for this agency");
  aiOn();
  const std::string id = core.call(reviewer, "createPiiSuggestion", args)["id"];
  const json row = *core.store.get(core.m("Suggestion"), "t1", id);
  EXPECT_EQ(row["targetKind"], "fileNode");
  const json content = json::parse(row["contentJson"].get<std::string>());
  ASSERT_EQ(content["detections"].size(), 1u);
  EXPECT_EQ(content["detections"][0]["category"], "ssn");
  // Only the last four digits are kept, so the stored suggestion does not repeat the number it
  // warns about.
  EXPECT_EQ(content["detections"][0]["snippet"], "***-**-6789");
  EXPECT_EQ(json::parse(row["provenanceJson"].get<std::string>())["modelId"], svc::kPiiDetectorId);

  // The caller supplies the exemptions to choose from. The text has a social security number and
  // nothing about law enforcement, so only the first should be picked.
  const json candidates =
      json::array({{{"id", "priv"}, {"label", "Unwarranted invasion of personal privacy"}, {"citation", "POL §87(2)(b)"}},
                   {{"id", "le"}, {"label", "Law enforcement"}, {"citation", "POL §87(2)(e)"}}});
  const std::string ex =
      core.call(reviewer, "createExemptionSuggestion",
                {{"requestId", requestId}, {"fileId", pdf}, {"kind", "exemption"}, {"candidatesJson", candidates.dump()}})["id"];
  const json chosen = json::parse(core.store.get(core.m("Suggestion"), "t1", ex)->at("contentJson").get<std::string>());
  ASSERT_EQ(chosen["exemptions"].size(), 1u);
  EXPECT_EQ(chosen["exemptions"][0]["id"], "priv");

  core.call(reviewer, "decideSuggestion", {{"suggestionId", id}, {"decision", "dismissed"}});
  EXPECT_EQ(core.store.get(core.m("Suggestion"), "t1", id)->at("state"), "dismissed");
}

// Each page of the queue names the requests and orders of its files, and the earlier
// decisions on copies of their bytes, as far as the caller's listings reach.
TEST_F(FileReview, QueuePagesLabelTheirFilesAsTheCallerMayReadThem) {
  auto& s = core.store;
  // One transaction for all rows, so no reader can see a file without its request or order.
  s.atomically([&] {
    for (const char* id : {"rq1", "rq2", "rq3"})
      s.insertRaw(core.m("Request"), "t1", {{"id", id}, {"status", "routed"}, {"displayId", id}});
    s.insertRaw(core.m("Request"), "t2", {{"id", "rqB"}, {"status", "routed"}});
    s.insertRaw(core.m("WorkOrder"), "t1", {{"id", "wo1"}, {"requestId", "rq1"}, {"deptId", "d1"}, {"status", "routed"}});
    s.insertRaw(core.m("WorkOrder"), "t1", {{"id", "wo2"}, {"requestId", "rq2"}, {"deptId", "d2"}, {"status", "routed"}});
    // An empty order leaves workOrderId out of the row altogether instead of storing an empty
    // string.
    auto file = [&](const char* tenant, const char* id, const char* request, const char* order, const char* state,
                    const char* hash) {
      json row = {{"id", id}, {"requestId", request}, {"state", state}, {"contentHash", hash}, {"name", id}};
      if (order[0] != '\0') row["workOrderId"] = order;
      s.insertRaw(core.m("FileNode"), tenant, row);
    };
    file("t1", "waits1", "rq1", "wo1", "internal_pending_review", "h1");
    file("t1", "waits2", "rq2", "wo2", "internal_pending_review", "h2");
    file("t1", "done1", "rq3", "wo1", "cleared", "h1");         // an earlier decision on waits1's bytes
    file("t1", "done2", "rq3", "wo2", "withheld", "h2");        // on waits2's, in another department
    file("t1", "sent", "rq3", "wo1", "needs_redaction", "h1");  // decided, but not a decision to follow
    file("t1", "alone", "rq3", "wo1", "cleared", "h9");         // no waiting file has these bytes
    file("t2", "theirs", "rqB", "", "cleared", "h1");           // another tenant's copy
  });
  // Collects the ids under each label. A key enters the map only with its first row, so at()
  // throws for a label with no rows, and the check on the other tenant uses count().
  auto facts = [&](const svc::Principal& who) {
    json got = core.call(who, "listReviewQueueRows", {{"limit", 500}});
    if (got.is_string()) got = json::parse(got.get<std::string>());
    std::map<std::string, std::set<std::string>> ids;
    for (const char* key : {"requests", "workOrders", "priorDecisions"})
      for (const auto& row : got[key]) ids[key].insert(row["id"].get<std::string>());
    EXPECT_FALSE(got.value("readAt", "").empty());
    return std::make_pair(ids, got);
  };
  const auto [all, answer] = facts(reviewer);
  // "sent" still shows, waiting to be blacked out
  EXPECT_EQ(all.at("requests"), (std::set<std::string>{"rq1", "rq2", "rq3"}));
  EXPECT_EQ(all.at("workOrders"), (std::set<std::string>{"wo1", "wo2"}));
  // The queue waits on hashes h1 and h2. That leaves out alone, whose h9 nothing waits for, and
  // sent, which shares h1 but is still on its way to redaction.
  EXPECT_EQ(all.at("priorDecisions"), (std::set<std::string>{"done1", "done2"}));
  for (const auto& d : answer["priorDecisions"]) EXPECT_TRUE(d.contains("contentHash") && d.contains("requestId")) << d.dump();

  // a responder of the first department: its files, its order and that order's request, the decision it may read
  svc::Principal responder = Core::user("t1", "rosa");
  // Department d1 owns only wo1. Files of rq3 are filed under that order too, but the order itself
  // belongs to rq1, so rq3 is not named to this caller; done2 falls away with wo2.
  responder.roles = {"dept-responder"};
  responder.deptScope = {"d1"};
  const auto scoped = facts(responder).first;
  EXPECT_EQ(scoped.at("requests"), (std::set<std::string>{"rq1"}));
  EXPECT_EQ(scoped.at("workOrders"), (std::set<std::string>{"wo1"}));
  EXPECT_EQ(scoped.at("priorDecisions"), (std::set<std::string>{"done1"}));

  // another tenant's caller sees nothing of this one's
  const auto theirs = facts(other).first;
  // Its one file shares hash h1 with files of t1, yet a match of bytes does not reach across
  // tenants.
  EXPECT_EQ(theirs.count("requests") + theirs.count("workOrders") + theirs.count("priorDecisions"), 0u);
}

// The queue's compact rows: the files that make its cards, as the caller's listing of files
// shows them, in pages that together hold each file once.
TEST_F(FileReview, QueueRowsListTheQueuesFilesAsTheCallerMayReadThemPageByPage) {
  auto& s = core.store;
  s.atomically([&] {
    s.insertRaw(core.m("Request"), "t1", {{"id", "rq1"}, {"status", "routed"}, {"displayId", "R-1"}});
    s.insertRaw(core.m("WorkOrder"), "t1", {{"id", "wo1"}, {"requestId", "rq1"}, {"deptId", "d1"}, {"status", "routed"}});
    s.insertRaw(core.m("WorkOrder"), "t1", {{"id", "wo2"}, {"requestId", "rq1"}, {"deptId", "d2"}, {"status", "routed"}});
    // The extra values are merged last, so a case can replace a default such as the name.
    auto file = [&](const char* tenant, const char* id, const char* order, json extra) {
      json row = {{"id", id}, {"requestId", "rq1"}, {"name", id}, {"workOrderId", order}};
      row.update(extra);
      s.insertRaw(core.m("FileNode"), tenant, row);
    };
    file("t1", "waits1", "wo1", {{"state", "internal_pending_review"}, {"size", 12}, {"legalHold", true}});
    // A quote and a line break in the name would damage the rows if they were not escaped on the
    // way out.
    file("t1", "waits2", "wo2", {{"state", "internal_pending_review"}, {"name", "say \"hi\"\n"}});
    file("t1", "fresh", "wo1", json::object());                                                 // no state yet
    file("t1", "toBlackOut", "wo1", {{"state", "needs_redaction"}, {"exemptions", {"priv"}}});  // still shows
    file("t1", "mailbox", "wo2", {{"state", "cleared"}, {"channel", "container"}});             // a container root
    file("t1", "released", "wo1", {{"state", "cleared"}});                                      // done: not listed
    file("t1", "keptBack", "wo2", {{"state", "withheld"}});                                     // done: not listed
    file("t2", "theirs", "wo9", {{"state", "internal_pending_review"}});
  });
  // The answer may come as a JSON string or as an object; both are brought to the same form here.
  auto page = [&](const svc::Principal& who, json args) {
    json got = core.call(who, "listReviewQueueRows", args);
    return got.is_string() ? json::parse(got.get<std::string>()) : got;
  };
  // every page from the first, by the next tokens; the rows keyed by id, each seen once
  auto all = [&](const svc::Principal& who, int limit) {
    json first = page(who, {{"limit", limit}});
    std::map<std::string, json> rows;
    // Rows are arrays of values whose meaning comes from this list of names. It is read from the
    // first page and applied to the later ones.
    const auto columns = first["columns"].get<std::vector<std::string>>();
    for (json at = first;;) {
      for (const auto& values : at["items"]) {
        json row = json::object();
        // Nulls are dropped, so a field without a value is absent from the rebuilt row.
        for (std::size_t i = 0; i < columns.size(); ++i)
          if (!values[i].is_null()) row[columns[i]] = values[i];
        // emplace reports false when the id is already there, which is how a file repeated on two
        // pages is caught.
        EXPECT_TRUE(rows.emplace(row["id"].get<std::string>(), row).second) << row.dump();
      }
      if (at["nextToken"].is_null()) break;
      at = page(who, {{"limit", limit}, {"nextToken", at["nextToken"]}});
      EXPECT_FALSE(at.contains("total"));  // the count comes with the first page only
    }
    EXPECT_TRUE(first["starts"].empty());  // far fewer files than a long page
    return std::make_pair(first, rows);
  };
  auto ids = [](const std::map<std::string, json>& rows) {
    std::set<std::string> out;
    for (const auto& [id, row] : rows) out.insert(id);
    return out;
  };

  const std::set<std::string> queue{"waits1", "waits2", "fresh", "toBlackOut", "mailbox"};
  // With five files, a limit of 2 forces several pages, 5 equals the total, and 500 leaves plenty
  // of room.
  for (int limit : {2, 5, 500}) {
    const auto [first, rows] = all(reviewer, limit);
    // The total is that of the whole queue, whatever the page size.
    EXPECT_EQ(first["total"], 5);
    EXPECT_FALSE(first.value("readAt", "").empty());
    EXPECT_EQ(ids(rows), queue) << limit;
  }
  // each page names the requests and work orders of its files, as far as the caller may read them
  auto labelIds = [&](const svc::Principal& who, const char* key) {
    std::set<std::string> out;
    const json answer = page(who, {{"limit", 500}});
    for (const auto& row : answer[key]) out.insert(row["id"].get<std::string>());
    return out;
  };
  EXPECT_EQ(labelIds(reviewer, "requests"), std::set<std::string>{"rq1"});
  EXPECT_EQ(labelIds(reviewer, "workOrders"), (std::set<std::string>{"wo1", "wo2"}));
  // The other tenant's file names wo9, for which no order exists, so nothing can be labelled.
  EXPECT_TRUE(labelIds(other, "workOrders").empty());

  // values as the plain listing types them
  const auto rows = all(reviewer, 500).second;
  EXPECT_EQ(rows.at("waits1")["size"], 12);
  EXPECT_EQ(rows.at("waits1")["legalHold"], true);
  EXPECT_EQ(rows.at("waits2")["name"], "say \"hi\"\n");
  EXPECT_EQ(rows.at("toBlackOut")["exemptions"], json::array({"priv"}));
  // The file without a state is listed as waiting, but no state is made up for it.
  EXPECT_FALSE(rows.at("fresh").contains("state"));

  // a responder of the first department: its files only, counted alike
  svc::Principal responder = Core::user("t1", "rosa");
  responder.roles = {"dept-responder"};
  responder.deptScope = {"d1"};
  // A limit of 1 makes the paging step over files of the other department without showing them or
  // ending early.
  for (int limit : {1, 500}) {
    const auto [first, scoped] = all(responder, limit);
    // Three of the five: the total counts what this caller may read, so it does not tell of files
    // outside the department.
    EXPECT_EQ(first["total"], 3);
    EXPECT_EQ(ids(scoped), (std::set<std::string>{"waits1", "fresh", "toBlackOut"})) << limit;
  }
  EXPECT_EQ(labelIds(responder, "workOrders"), std::set<std::string>{"wo1"});

  // another tenant's caller sees its own file only, and no token crosses between tenants
  const auto [theirFirst, theirs] = all(other, 500);
  EXPECT_EQ(theirFirst["total"], 1);
  EXPECT_EQ(ids(theirs), std::set<std::string>{"theirs"});
  // A genuine token, so its refusal below comes from who presents it and not from its form.
  const json token = page(reviewer, {{"limit", 1}})["nextToken"];
  ASSERT_TRUE(token.is_string());
  EXPECT_EQ(refusal([&] { page(other, {{"limit", 1}, {"nextToken", token}}); }), "Invalid nextToken");
  EXPECT_EQ(refusal([&] { page(reviewer, {{"limit", 1}, {"nextToken", "forged"}}); }), "Invalid nextToken");
  // The two values just outside the allowed range.
  for (int limit : {0, 5001}) EXPECT_EQ(refusal([&] { page(reviewer, {{"limit", limit}}); }), "limit must be from 1 to 5000");
}

// A long queue: the first page's starts begin the later long pages, so read side by side
// from them the pages hold every file once.
TEST_F(FileReview, QueueRowsStartsReadSideBySideHoldEveryFileOnce) {
  // Chosen to end one row past a long page: 200 + 4800 + 5000 + 1 = 10001. The last start
  // therefore opens a page with a single file.
  constexpr int kFiles = 10'001;
  // One transaction for the whole set, which also spares a commit for each of the ten thousand
  // rows.
  core.store.atomically([&] {
    for (int i = 0; i < kFiles; ++i)
      core.store.insertRaw(core.m("FileNode"), "t1",
                           {{"id", "f" + std::to_string(i)}, {"requestId", "rq1"}, {"state", "internal_pending_review"}});
  });
  auto page = [&](json args) {
    json got = core.call(reviewer, "listReviewQueueRows", args);
    return got.is_string() ? json::parse(got.get<std::string>()) : got;
  };
  const json first = page({{"limit", 200}});
  EXPECT_EQ(first["total"], kFiles);
  // Long pages begin at rows 0, 5000 and 10000. The first needs no start of its own, so two are
  // given.
  ASSERT_EQ(first["starts"].size(), 2u);
  // After the first 200 rows, 4800 more reach exactly row 5000, where the first start takes over.
  // A larger limit here would read rows twice.
  std::vector<json> pages = {first, page({{"limit", 4800}, {"nextToken", first["nextToken"]}})};
  for (const auto& start : first["starts"]) pages.push_back(page({{"limit", 5000}, {"nextToken", start}}));
  std::set<std::string> seen;
  std::size_t rows = 0;
  for (const auto& p : pages)
    for (const auto& values : p["items"]) {
      // Relies on the id being the first column.
      seen.insert(values[0].get<std::string>());
      ++rows;
    }
  // Both counts are needed: the number of rows alone could hide one file missing and another
  // repeated, and the set alone would hide repeats.
  EXPECT_EQ(rows, std::size_t(kFiles));
  EXPECT_EQ(seen.size(), std::size_t(kFiles));
  // The page from the last start is at the back and reaches the end of the queue.
  EXPECT_TRUE(pages.back()["nextToken"].is_null());
}

TEST(PiiDetectors, FindTheRealNumbersAndPassOverLookAlikes) {
  // Categories are compared in the order found, with repeats, so two phone numbers give two
  // entries. The look-alikes differ by one digit. The doubled Luhn digits of the first card sum to
  // 30, a multiple of 10, and to 31 when it ends in 2. Routing 021000021 with weights 3, 7, 1
  // gives 14 + 1 + 14 + 1 = 30, and 021000022 gives 31.
  struct Case {
    const char* text;
    std::vector<std::string> categories;
  } cases[] = {
      {"SSN: 123-45-6789", {"ssn"}},
      {"social security number 123456789", {"ssn"}},
      {"Order number 123456789 shipped", {}},               // nine digits, no SSN context
      {"SSN 900-12-3456", {}},                              // never-issued area
      {"SSN 123-00-4567", {}},                              // zero group
      {"Card 4111 1111 1111 1111 on file", {"financial"}},  // passes Luhn
      {"Card 4111 1111 1111 1112 on file", {}},             // fails Luhn
      {"Routing 021000021 for the check", {"financial"}},   // ABA sum holds
      {"Routing 021000022 for the check", {}},
      {"Account no. 00123456789", {"financial"}},
      {"Call (518) 555-0142 or 518.555.0199", {"phone", "phone"}},
      {"Invoice 1234-567-8901", {}},  // area code cannot start with 1
      {"Write to jane.doe@example.org", {"email"}},
      {"DOB: 04/12/1987", {"dob"}},
      {"Meeting on 04/12/1987", {}},  // a date that is not a birth date
      {"She lives at 42 Maple Street in town", {"address"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (const auto& d : svc::detectPii(c.text)) got.push_back(d.category);
    EXPECT_EQ(got, c.categories) << c.text;
  }
  EXPECT_EQ(svc::detectPii("a\nSSN 123-45-6789").at(0).locator, "line 2");
}

TEST(VirusScan, TheBuiltInCheckKnowsTheTestFileAnywhereInTheBytes) {
  TempDir dir;
  auto scanner = svc::builtinScanner();
  // The third case starts the 68-byte string 10 bytes before the 1 MiB mark, leaving 58 bytes
  // after it. A scanner that looked at each block by itself would miss it.
  struct Case {
    std::string bytes;
    const char* state;
  } cases[] = {{eicar(), "infected"},
               {std::string(3 << 20, 'a') + eicar() + "\r\n", "infected"},  // past the first read
               {std::string((1 << 20) - 10, 'a') + eicar(), "infected"},    // across a read boundary
               {"nothing to see", "clean"},
               {"", "clean"}};
  // The same path is rewritten for each case, and a failure prints the size, not megabytes of
  // content.
  for (const auto& c : cases) {
    svc::writeFile(dir.path() / "f", c.bytes);
    EXPECT_EQ(scanner->scan(dir.path() / "f").state, c.state) << c.bytes.size();
  }
  // A file that cannot be read must give an error and not count as clean.
  EXPECT_EQ(scanner->scan(dir.path() / "missing").state, "error");
  // The file f still exists from the loop, so the error comes from the absent socket: a scanner
  // that cannot be reached gives no clean verdict either.
  EXPECT_EQ(svc::clamdScanner(dir.path() / "no-socket")->scan(dir.path() / "f").state, "error");
}

}  // namespace
}  // namespace ledgrove::svctest
