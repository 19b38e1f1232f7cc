// The local letter drafter: the likely answer, the pack's template filled from the
// request, and the suggestion a move to assembling writes when the agency has it on.
#include <gtest/gtest.h>

#include "domain/letter_drafter.h"
#include "fixture.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

json order(const char* status, bool none) { return {{"status", status}, {"noResponsiveRecords", none}}; }
json file(const char* state, const char* workOrderId = "w1") { return {{"state", state}, {"workOrderId", workOrderId}}; }

TEST(LetterDrafter, TheLikelyAnswerFollowsWhatTheDepartmentsReturned) {
  struct Case {
    const char* name;
    std::vector<json> orders;
    std::vector<json> files;
    const char* kind;
  };
  const std::vector<Case> cases = {
      {"every returned department found none", {order("returned", true), order("returned", true)}, {}, "no-records-found"},
      {"a bounced order does not count", {order("returned", true), order("bounced", false)}, {}, "no-records-found"},
      {"one department found records", {order("returned", true), order("returned", false)}, {file("cleared")}, "grant"},
      {"every returned file cleared", {order("returned", false)}, {file("cleared"), file("cleared")}, "grant"},
      {"discarded files and intake originals are not returned files",
       {order("returned", false)},
       {file("cleared"), file("discarded"), file("withheld", "")},
       "grant"},
      {"one file withheld", {order("returned", false)}, {file("cleared"), file("withheld")}, "partial-grant"},
      {"a file still pending review", {order("returned", false)}, {file("internal_pending_review")}, "partial-grant"},
      {"nothing returned yet", {order("in_progress", false)}, {}, "partial-grant"},
  };
  for (const auto& c : cases) EXPECT_EQ(svc::likelyAnswerKind(c.orders, c.files), c.kind) << c.name;
}

TEST(LetterDrafter, FillsThePacksTemplateAndLeavesWhatItCannotKnow) {
  EXPECT_EQ(svc::fillMergeFields("Dear {{ requester_name }}, {{fee_statement}} {{x}}", {{"requester_name", "Pat"}, {"x", ""}}),
            "Dear Pat, {{fee_statement}} {{x}}");
  const json request = {{"id", "r1"},
                        {"displayId", "REQ-2026-0007"},
                        {"requesterName", "Pat Doe"},
                        {"arrivalAt", "2026-03-03T14:30:00.000Z"},
                        {"sourceText", "Council minutes"}};
  const json draft = svc::draftLetter(
      request, {order("returned", false)},
      {file("cleared"), {{"state", "redacted"}, {"workOrderId", "w1"}, {"exemptions", {"ny-87-2-b", "ny-87-2-b", "ny-87-2-g"}}}},
      "Village of Demo");
  EXPECT_EQ(draft["templateKind"], "partial-grant");
  EXPECT_EQ(draft["subject"], "Records granted in part / withheld in part — REQ-2026-0007");
  const std::string body = draft["body"];
  EXPECT_EQ(body.rfind("Dear Pat Doe,\n\nThis letter responds to your Freedom of Information Law request (reference number "
                       "REQ-2026-0007), received on March 3, 2026.",
                       0),
            0u)
      << body;
  EXPECT_NE(body.find("Village of Demo"), std::string::npos);
  EXPECT_NE(body.find("{{delivery_method}}"), std::string::npos);
  EXPECT_EQ(draft["citedExemptionIds"], json({"ny-87-2-b", "ny-87-2-g"}));
  EXPECT_EQ(draft["disclaimer"], svc::kAiDraftDisclaimer);
}

class DraftOnAssembling : public ::testing::Test {
 protected:
  Core core;
  svc::Principal rao = [] {
    auto p = Core::user("tA", "rao1");
    p.roles = {"rao"};
    return p;
  }();
  std::string requestId;

  DraftOnAssembling() {
    requestId = core.store.insertRaw(core.m("Request"), "tA",
                                     {{"status", "routed"},
                                      {"displayId", "REQ-2026-0001"},
                                      {"requesterName", "Pat"},
                                      {"arrivalAt", "2026-03-03T14:30:00.000Z"}})["id"];
    core.store.insertRaw(core.m("WorkOrder"), "tA",
                         {{"requestId", requestId},
                          {"status", "returned"},
                          {"noResponsiveRecords", true},
                          {"whereSearchedAttestation", "the clerk's files"}});
  }

  void aiKinds(const char* kinds) {
    core.store.insertRaw(core.m("Tenant"), "tA",
                         {{"id", "tA"},
                          {"name", "Village of Demo"},
                          {"aiConfigJson", std::string(R"({"v":1,"enabled":true,"kinds":)") + kinds + "}"}});
  }

  void move(const char* from, const char* to) {
    core.call(rao, "moveRequestStatus", {{"requestId", requestId}, {"expectedStatus", from}, {"to", to}});
  }

  std::vector<json> drafts() {
    std::vector<json> out;
    for (const auto& s : core.store.list(core.m("Suggestion"), "tA", {}).rows)
      if (s.value("kind", "") == "letter-draft") out.push_back(s);
    return out;
  }
};

TEST_F(DraftOnAssembling, WritesTheDraftWithTheDraftersProvenance) {
  aiKinds(R"({"letter-draft":true})");
  move("routed", "assembling");
  auto found = drafts();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["state"], "open");
  EXPECT_EQ(found[0]["requestId"], requestId);
  const json content = json::parse(found[0]["contentJson"].get<std::string>());
  EXPECT_EQ(content["templateKind"], "no-records-found");
  EXPECT_NE(content["body"].get<std::string>().find("The search conducted was as follows: the clerk's files"), std::string::npos);
  const json provenance = json::parse(found[0]["provenanceJson"].get<std::string>());
  EXPECT_EQ(provenance["modelId"], svc::kLetterDrafterId);
  EXPECT_EQ(provenance["promptVersion"], svc::kLetterDrafterVersion);
}

TEST_F(DraftOnAssembling, NothingIsDraftedWhileTheKindIsOff) {
  aiKinds(R"({"routing":true})");
  move("routed", "assembling");
  EXPECT_TRUE(drafts().empty());
}

TEST(ResponseLibraryRights, OnlyStaffWhoRespondWriteBlocksAndOnlyTheirTenants) {
  Core core;
  auto as = [](const char* tenant, std::set<std::string> roles) {
    auto p = Core::user(tenant, "u-" + *roles.begin());
    p.roles = std::move(roles);
    return p;
  };
  const char* create =
      R"(mutation { createCannedResponse(input: {title: "T", body: "B", category: "fee", active: true}) { id } })";
  for (const auto& [role, allowed] : std::vector<std::pair<const char*, bool>>{
           {"rao", true}, {"dept-responder", true}, {"tenant-admin", false}, {"reviewer", false}, {"intake-clerk", false}})
    EXPECT_EQ(firstError(core.run(as("tA", {role}), create)).empty(), allowed) << role;

  const std::string id = core.run(as("tA", {"rao"}), create)["data"]["createCannedResponse"]["id"];
  const std::string update = R"(mutation { updateCannedResponse(input: {id: ")" + id + R"(", title: "Mine"}) { id } })";
  EXPECT_NE(firstError(core.run(as("tB", {"rao"}), update)), "");
  const std::string del = R"(mutation { deleteCannedResponse(input: {id: ")" + id + R"("}) { id } })";
  EXPECT_NE(firstError(core.run(as("tB", {"rao"}), del)).find("not found"), std::string::npos);
  EXPECT_EQ(core.store.get(core.m("CannedResponse"), "tA", id).value_or(json())["title"], "T");
}

}  // namespace
}  // namespace ledgrove::svctest
