// A department's own records on its work orders: uploads only into an order in progress,
// the review flags while a file waits for review, and links to outside evidence.
#include <functional>
#include <set>

#include "fixture.h"
#include "ops/files/evidence_link.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// An empty scope is the default and is what the rao user gets; responders name their departments.
svc::Principal deptUser(const std::string& sub, std::set<std::string> roles, std::vector<std::string> scope = {}) {
  svc::Principal p = Core::user("tA", sub);
  p.roles = std::move(roles);
  p.deptScope = std::move(scope);
  return p;
}

class Responder : public ::testing::Test {
 protected:
  // Comes first because the constructor body and every helper work through it.
  Core core;
  svc::Principal rao = deptUser("rao1", {"rao"});
  svc::Principal police = deptUser("pd1", {"dept-responder"}, {"police"});
  // Same role and tenant as police, different department. When works is turned away where police
  // succeeds, the department is the reason.
  svc::Principal works = deptUser("dpw1", {"dept-responder"}, {"dpw"});
  std::string requestId, order;

  // Each test starts from a fresh request with one order routed to police, still in status
  // "routed". Tests that need work in progress walk it there themselves.
  Responder() {
    requestId = core.store.insertRaw(core.m("Request"), "tA", {{"status", "intake"}, {"sourceText", "Crash reports"}})["id"];
    // The id matches the scope of the police user, which ties that user to the order routed below.
    core.store.insertRaw(core.m("Department"), "tA", {{"id", "police"}, {"name", "Police"}, {"slug", "police"}});
    order = json::parse(
        core.call(rao, "routeRequest", {{"requestId", requestId}, {"deptId", "police"}, {"sequence", 1}}).dump())["id"];
  }

  // The caller states the status it expects the order to have, so moves must be made in sequence:
  // routed, acknowledged, in_progress. The result isn't returned, but a refused move throws and
  // ends the test.
  void moveTo(const std::string& from, const std::string& to) {
    core.call(police, "transitionWorkOrder", {{"workOrderId", order}, {"expectedStatus", from}, {"to", to}});
  }

  // Keys in extra are added to the defaults or replace them, which is how a test slips in a
  // channel.
  json upload(const svc::Principal& who, json extra = json::object()) {
    json args = {{"requestId", requestId}, {"workOrderId", order}, {"name", "crash.pdf"}, {"size", 3}};
    args.update(extra);
    return core.call(who, "createFileNode", args);
  }

  // Turns an outcome into a string to compare: "" when the call went through, "refused" for any
  // Unauthorized error, otherwise the error's own message. Exceptions of other types pass through
  // and fail the test.
  std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const svc::ServiceError& e) {
      return e.kind() == svc::ErrorKind::Unauthorized ? "refused" : e.what();
    }
    return "";
  }

  // Lists the event types recorded for this request only. The page limit is far above what a test
  // here produces, so one page is enough.
  std::vector<std::string> auditTypes() {
    svc::PageRequest page;
    page.keyEquals = {{"requestId", requestId}};
    page.limit = 500;
    std::vector<std::string> out;
    for (const auto& e : core.store.list(core.m("Event"), "tA", page).rows) out.push_back(e.value("type", ""));
    return out;
  }
};

TEST_F(Responder, UploadsLandOnlyInAnOrderInProgressOfTheCallersDepartment) {
  // The same text is expected at both "routed" and "acknowledged": taking note of an order isn't
  // yet starting work on it.
  const std::string early = "records are attached only to a work order in progress; start work first";
  EXPECT_EQ(refusal([&] { upload(police); }), early);
  moveTo("routed", "acknowledged");
  EXPECT_EQ(refusal([&] { upload(police); }), early);
  moveTo("acknowledged", "in_progress");
  // Tried only once the order is in progress, so its status can't be what turns the other
  // department away.
  EXPECT_EQ(refusal([&] { upload(works); }), "refused");
  EXPECT_EQ(refusal([&] { upload(police, {{"channel", "email"}}); }), "channel is not given for a work order's records");
  const json file = upload(police);
  EXPECT_EQ(file["workOrderId"], order);
  EXPECT_EQ(file["state"], "internal_pending_review");
  EXPECT_EQ(file["scanState"], "pending");
  EXPECT_FALSE(file.contains("channel"));
}

TEST_F(Responder, FlagsChangeWhileTheFileWaitsForReviewAndOnlyForItsDepartment) {
  moveTo("routed", "acknowledged");
  moveTo("acknowledged", "in_progress");
  // Uploading needs the order in progress, hence the two moves first. The new file waits in
  // internal_pending_review, the state in which flags may change.
  const std::string id = upload(police)["id"];
  EXPECT_EQ(refusal([&] { core.call(works, "setFileNodeFlags", {{"fileId", id}, {"piiReview", true}}); }), "refused");
  // A call that names no flag is an error rather than a silent success.
  EXPECT_EQ(refusal([&] { core.call(police, "setFileNodeFlags", {{"fileId", id}}); }), "name at least one flag to set");
  const json set = core.call(police, "setFileNodeFlags", {{"fileId", id}, {"piiReview", true}, {"containsExempt", true}});
  // Compared as a whole object: the answer carries all three flags, and legalReview reads false
  // although nobody set it.
  EXPECT_EQ(set, (json{{"id", id}, {"piiReview", true}, {"legalReview", false}, {"containsExempt", true}}));
  // Passing false counts as naming a flag and clears it. The rao user may do this without any
  // department scope.
  EXPECT_EQ(core.call(rao, "setFileNodeFlags", {{"fileId", id}, {"piiReview", false}})["piiReview"], false);
  // Written straight to the store, so the state is the only thing that changes before the next
  // attempt.
  core.store.update(core.m("FileNode"), "tA", {{"id", id}, {"state", "cleared"}}, nullptr);
  EXPECT_EQ(refusal([&] {
              core.call(police, "setFileNodeFlags", {{"fileId", id}, {"legalReview", true}});
            }),
            "flags change only while the file is waiting for review");
  const auto types = auditTypes();
  // One entry for the police call and one for the rao's. The three refused calls add none.
  EXPECT_EQ(std::count(types.begin(), types.end(), "file.flagged"), 2);
}

TEST_F(Responder, AnOutsideLinkIsAFileWithNoBytesOnTheDepartmentsOrder) {
  // The padded deepLink and empty label are deliberate: the stored link must come out trimmed and
  // the name must be composed. No work order is named either, yet the stored row has to carry the
  // department's order.
  const json link = {{"requestId", requestId},
                     {"provider", "axon"},
                     {"deepLink", " https://town.evidence.com/case/77 "},
                     {"label", ""},
                     {"evidenceId", "E-9"}};
  // The order is still only routed, yet works gets "refused" and not the status message, so the
  // department is checked before the status.
  EXPECT_EQ(refusal([&] { core.call(works, "linkExternalEvidence", link); }), "refused");
  EXPECT_EQ(refusal([&] { core.call(police, "linkExternalEvidence", link); }),
            "records are attached only to a work order in progress; start work first");
  moveTo("routed", "acknowledged");
  moveTo("acknowledged", "in_progress");
  // Only the host differs from the good link. Having "evidence" in its name doesn't help, since it
  // lies under neither evidence.com nor axon.com.
  json elsewhere = link;
  elsewhere["deepLink"] = "https://evidence.example.org/case/77";
  EXPECT_EQ(refusal([&] { core.call(police, "linkExternalEvidence", elsewhere); }),
            "link host \"evidence.example.org\" is not a Axon Evidence (Evidence.com) host (evidence.com, axon.com)");
  const json made = core.call(police, "linkExternalEvidence", link);
  const json row = *core.store.get(core.m("FileNode"), "tA", made["id"].get<std::string>());
  EXPECT_EQ(row["channel"], "external");
  EXPECT_EQ(row["workOrderId"], order);
  // With no label given, the name is put together from the provider's title and the evidence id.
  EXPECT_EQ(row["name"], "Axon Evidence (Evidence.com) · evidence E-9");
  // There are no bytes to scan, so the scan is marked skipped rather than left pending as it is
  // for an upload.
  EXPECT_EQ(row["scanState"], "skipped");
  EXPECT_EQ(json::parse(row["threadMetaJson"].get<std::string>())["externalReference"]["deepLink"],
            "https://town.evidence.com/case/77");
  EXPECT_FALSE(core.objects.find(svc::ObjectStorage::fileKey("tA", row["id"])));
  const auto types = auditTypes();
  EXPECT_NE(std::find(types.begin(), types.end(), "file.external_linked"), types.end());
}

TEST_F(Responder, AnOrderWithFilesIsNeitherReturnedAsNoRecordsNorSentBack) {
  const char* noRecords =
      "Files are attached to this assignment, so it can't be returned as “We don't have these records”. "
      "Choose “These are all my records” instead.";
  const char* sendBack = "Files are attached to this assignment, so it can't be sent back as “This isn't for my department”.";
  // Like moveTo, but returns the refusal text and accepts extra fields. A refused move leaves the
  // order where it was, so the next call may name the same status again.
  auto move = [&](const std::string& from, const std::string& to, json extra = json::object()) {
    json args = {{"workOrderId", order}, {"expectedStatus", from}, {"to", to}};
    args.update(extra);
    return refusal([&] { core.call(police, "transitionWorkOrder", args); });
  };
  // a file attached by another path (here a discarded failed upload does not count)
  core.store.insertRaw(core.m("FileNode"), "tA",
                       {{"requestId", requestId}, {"workOrderId", order}, {"name", "x.pdf"}, {"state", "discarded"}});
  // Inserted directly because the order is still routed, and upload would be refused at that
  // point. This is the row that blocks the moves below.
  const std::string file = core.store.insertRaw(
      core.m("FileNode"), "tA",
      {{"requestId", requestId}, {"workOrderId", order}, {"name", "a.pdf"}, {"state", "internal_pending_review"}})["id"];
  // Sending back is tried from both routed and acknowledged, since the file must block it from
  // either status.
  EXPECT_EQ(move("routed", "bounced", {{"bounceReason", "Not ours"}}), sendBack);
  moveTo("routed", "acknowledged");
  EXPECT_EQ(move("acknowledged", "bounced", {{"bounceReason", "Not ours"}}), sendBack);
  moveTo("acknowledged", "in_progress");
  // The attestation is supplied so that the attached file, not a missing statement, is what stops
  // the return.
  EXPECT_EQ(move("in_progress", "returned", {{"noResponsiveRecords", true}, {"whereSearchedAttestation", "Everywhere"}}),
            noRecords);
  EXPECT_EQ((*core.store.get(core.m("WorkOrder"), "tA", order))["status"], "in_progress");

  // with only discarded records left, finding nothing is the department's answer again
  core.store.update(core.m("FileNode"), "tA", {{"id", file}, {"state", "discarded"}}, nullptr);
  // The very call refused above now passes. Only the file's state has changed in between.
  EXPECT_EQ(move("in_progress", "returned", {{"noResponsiveRecords", true}, {"whereSearchedAttestation", "Everywhere"}}), "");
}

TEST(EvidenceLinkCheck, GivesEveryProblemWithThePagesTexts) {
  struct Case {
    svc::EvidenceLinkInput input;
    // Compared whole and in order, so a missing, additional or reordered reason fails. An empty
    // list means the link is accepted.
    std::vector<std::string> reasons;
  };
  const std::string reference = "a reference needs a case id, an evidence id, or a link that points at a specific item";
  // Hosts match without regard to case and may be subdomains, but only at a dot: notgetac.com ends
  // in the text "getac.com" and is still refused. A bare "/" points at no item, while "?id=4"
  // does, and so does a case id beside a bare host. The last case gives three reasons at once,
  // showing that checking doesn't stop at the first problem.
  const std::vector<Case> cases{
      {{"axon", "https://TOWN.Evidence.COM/x", "", "", ""}, {}},
      {{"motorola", "https://commandcentral.com", "", "7", ""}, {}},
      {{"getac", "https://notgetac.com/x", "", "", ""},
       {"link host \"notgetac.com\" is not a Getac Enterprise (DEMS) host (getac.com, getacvideo.com)"}},
      {{"other", "https://example.org/", "", "", ""}, {reference}},
      {{"other", "https://example.org/?id=4", "", "", ""}, {}},
      {{"other", "ftp://example.org/f", "", "1", ""}, {"deep link must be a valid http(s) URL"}},
      {{"dropbox", "  ", "", "", ""}, {"unknown provider: dropbox", "a deep link is required", reference}},
  };
  for (const auto& c : cases) EXPECT_EQ(svc::validateEvidenceLink(c.input).reasons, c.reasons) << c.input.deepLink;
  // A label of blanks counts as none, and with both ids given the composed label uses the evidence
  // id "E-2", not the case id "C-1".
  const auto labelled = svc::validateEvidenceLink({"axon", "https://axon.com/a", " ", "C-1", "E-2"});
  // An assertion rather than an expectation, because the next line dereferences the value.
  ASSERT_TRUE(labelled.value);
  EXPECT_EQ(labelled.value->label, "Axon Evidence (Evidence.com) · evidence E-2");
}

// The department rule is read from the model: whatever declares the request it is kept on
// (or the appeal it answers) is read by a responder only where that request is, through a
// get, a list and the request's own relations, with the agency hiding sibling departments.
TEST_F(Responder, EveryRecordKeptOnARequestIsReadOnlyWhereItsRequestIs) {
  // Turns on the agency's setting for this tenant. It has to be in place before the reads below,
  // which expect works to see nothing.
  core.store.insertRaw(core.m("Tenant"), "tA", {{"id", "tA"}, {"name", "Village A"}, {"siblingReadRestricted", true}});
  const std::string appeal =
      core.store.insertRaw(core.m("Appeal"), "tA", {{"requestId", requestId}, {"basisText", "the dashcam was withheld"}})["id"];
  // models with a rule of their own (orders, files, the audit trail) are tried elsewhere
  const std::set<std::string> ownRule{"WorkOrder", "FileNode", "Event", "Request"};
  struct Kept {
    std::string model, id;
  };
  std::vector<Kept> kept;
  // Walks the model itself instead of a fixed list, so a newly declared type that has a get and a
  // requestId or appealId is tried without editing the loop.
  for (const auto& m : core.model.models) {
    if (ownRule.count(m.name) || !m.get || !(m.field("requestId") || m.field("appealId"))) continue;
    // A model that declares both fields is tied to the request directly; the appeal is used only
    // where there is no requestId.
    const json on = m.field("requestId") ? json{{"requestId", requestId}} : json{{"appealId", appeal}};
    // The appeal made above is reused, not inserted again: the relation check further down expects
    // exactly one on the request.
    kept.push_back({m.name, m.name == "Appeal" ? appeal : core.store.insertRaw(m, "tA", on)["id"].get<std::string>()});
  }
  // a letter naming only the appeal it answers is kept on the appeal's request
  kept.push_back({"Letter", core.store.insertRaw(core.m("Letter"), "tA", {{"appealId", appeal}})["id"]});
  // and a record naming no request is no department's
  const std::string loose = core.store.insertRaw(core.m("Fee"), "tA", {{"amountCents", 100}})["id"];
  std::set<std::string> models;
  for (const auto& k : kept) models.insert(k.model);
  // Letter may be kept twice but counts once in the set. Pinning the names makes the test fail
  // when the model gains or loses such a type, so the coverage can't shrink unnoticed.
  EXPECT_EQ(models, (std::set<std::string>{"Appeal", "Fee", "Letter", "MagicLinkSession", "ReleasePackage", "Suggestion"}));

  // Fetches a record by id and through its list in one query, requires both to agree, and returns
  // whether the caller can see it. A hidden record must come back as null without an error.
  const auto reads = [&](const svc::Principal& who, const std::string& model, const std::string& id) {
    auto res = core.run(who,
                        "query ($id: ID!) { get" + model + "(id: $id) { id } list" + core.m(model.c_str()).pluralName +
                            "(limit: 1000) { items { id } } }",
                        {{"id", id}});
    EXPECT_FALSE(res.contains("errors")) << model << ": " << res.dump();
    const bool got = res["data"]["get" + model].is_object();
    bool listed = false;
    for (const auto& row : res["data"]["list" + core.m(model.c_str()).pluralName]["items"]) listed = listed || row["id"] == id;
    EXPECT_EQ(got, listed) << model;
    return got;
  };
  for (const auto& k : kept) {
    EXPECT_TRUE(reads(police, k.model, k.id)) << k.model;
    EXPECT_FALSE(reads(works, k.model, k.id)) << k.model;
    EXPECT_TRUE(reads(rao, k.model, k.id)) << k.model;
  }
  // With no request to place it on, the fee matches no department, so even police can't read it,
  // while the rao still can.
  EXPECT_FALSE(reads(police, "Fee", loose));
  EXPECT_TRUE(reads(rao, "Fee", loose));

  // the request's own relations answer alike: the appeal and its guest link come with the request or not at all
  const std::string viaRequest =
      "query ($id: ID!) { getRequest(id: $id) { appeals { items { id magicLink { id } } } } "
      "listMagicLinkSessions { items { appeal { basisText } } } }";
  const auto own = core.run(police, viaRequest, {{"id", requestId}});
  // Stops here on a wrong count, because the lines below index the first appeal.
  ASSERT_EQ(own["data"]["getRequest"]["appeals"]["items"].size(), 1u) << own.dump();
  EXPECT_TRUE(own["data"]["getRequest"]["appeals"]["items"][0]["magicLink"].is_object()) << own.dump();
  EXPECT_EQ(own["data"]["listMagicLinkSessions"]["items"][0]["appeal"]["basisText"], "the dashcam was withheld");
  const auto other = core.run(works, viaRequest, {{"id", requestId}});
  // The whole answer is compared as text, so nothing about the request can slip through to the
  // other department: the request is null and the session list is empty.
  EXPECT_EQ(other["data"].dump(), R"({"getRequest":null,"listMagicLinkSessions":{"items":[]}})");

  // and an operation on such a record finds it as a read does
  const std::string draft = core.store.insertRaw(core.m("Suggestion"), "tA",
                                                 {{"kind", "letter-draft"}, {"state", "open"}, {"requestId", requestId}})["id"];
  const json dismiss = {{"suggestionId", draft}, {"decision", "dismissed"}};
  // The other department gets the wording for a missing record, not "refused", so the answer
  // doesn't reveal that the draft exists. It is tried first, while the suggestion is still open.
  EXPECT_EQ(refusal([&] { core.call(works, "decideSuggestion", dismiss); }), "Suggestion " + draft + " not found");
  EXPECT_EQ(refusal([&] { core.call(police, "decideSuggestion", dismiss); }), "");
}

}  // namespace
}  // namespace ledgrove::svctest
