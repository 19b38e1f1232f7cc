// Every write that changes stored state leaves its audit entry, in the same transaction:
// each write below adds one entry of its type, and with the entry refused the write fails
// and leaves every row as it was. The generated model writes are audited by the wing
// itself unless their own handler writes the entry, so each one open to staff is listed.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "fake_hosted.h"
#include "fixture.h"
#include "integrations/hosted_services.h"
#include "ops/release/release_contents.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;
using Write = svc::OperationWing::ModelWrite;

// The generated model write an operation name stands for, if it is one.
std::optional<std::pair<Write, std::string>> modelWriteOf(const std::string& op) {
  // rfind with position 0 tests for a prefix, and the rest of the name is the model: "createFee"
  // gives Create and "Fee", "revokeMagicLink" gives nothing. The match looks at the name alone, so
  // an operation with its own handler can match too; callers also ask core.model.operation() to
  // rule that out.
  for (const auto& [prefix, kind] : {std::pair{"create", Write::Create}, {"update", Write::Update}, {"delete", Write::Delete}})
    if (op.rfind(prefix, 0) == 0) return std::pair{kind, op.substr(std::string(prefix).size())};
  return std::nullopt;
}

class AuditTrail : public ::testing::Test {
 protected:
  Core core;
  // Declaration order counts from here on: hosted keeps a pointer to dns, and ops is built with a
  // pointer to hosted. Members are destroyed in reverse, so the objects pointed to outlive their
  // users.
  FakeDns dns;
  svc::HostedServices hosted{"123456789012", "edge.ledgrove.test", {"ledgrove.app"}, nullptr, nullptr, &dns};
  // A wing with core's dependencies plus the hosted services, which the custom domain and Entra
  // cases need. Writes in this suite go through it and not through core.ops.
  svc::OperationWing ops{[this] {
    svc::Deps deps = core.ops.deps();
    deps.hosted = &hosted;
    return deps;
  }()};
  svc::Principal staff = [] {
    svc::Principal p = Core::user("tA", "admin@village.test");
    p.roles = {"tenant-admin", "rao"};
    return p;
  }();
  std::string requestId, feeId, appealId, sessionId, requesterId, cannedId, recordId, coverId;

  void SetUp() override {
    // The values are the starting point the settings cases are measured against. Turning
    // requireMfa on is a change because it starts as false, while sending this same timezone is
    // none and must not be listed.
    core.store.insertRaw(core.m("Tenant"), "tA",
                         {{"id", "tA"},
                          {"name", "Village"},
                          {"requireMfa", false},
                          {"timezone", "America/New_York"},
                          {"entraSsoJson", json{{"v", 1}, {"directoryId", kGuid}, {"clientId", kGuid2}}.dump()},
                          {"entraConnectionStatus", "pending"}});
    // appealed starts as false, so that the updateRequest case really raises the flag. Raising it
    // when it is already set records nothing.
    requestId = core.store.insertRaw(core.m("Request"), "tA", {{"status", "responded"}, {"appealed", false}})["id"];
    feeId =
        core.store.insertRaw(core.m("Fee"), "tA", {{"requestId", requestId}, {"amountCents", 250}, {"status", "pending"}})["id"];
    appealId = core.store.insertRaw(core.m("Appeal"), "tA", {{"requestId", requestId}, {"status", "received"}})["id"];
    sessionId = core.store.insertRaw(core.m("MagicLinkSession"), "tA", {{"appealId", appealId}, {"status", "issued"}})["id"];
    requesterId = core.store.insertRaw(core.m("Requester"), "tA", {{"email", "pat@example.org"}})["id"];
    cannedId = core.store.insertRaw(core.m("CannedResponse"), "tA", {{"title", "Ack"}, {"body", "We have it."}})["id"];
    core.store.insertRaw(core.m("Department"), "tA", {{"id", "pd"}, {"name", "Police"}, {"slug", "police"}});
    // The users named in the createCoverageRule case. The rule inserted below names u1 and u2, who
    // get no membership here; it is merely deleted.
    for (const char* user : {"u3", "u4"})
      core.store.insertRaw(core.m("Membership"), "tA", {{"userId", user}, {"roles", {"rao"}}});
    recordId = core.store.insertRaw(core.m("DeptRecord"), "tA", {{"deptId", "pd"}, {"name", "Blotter"}})["id"];
    coverId = core.store.insertRaw(
        core.m("CoverageRule"), "tA",
        {{"userId", "u1"}, {"designeeUserId", "u2"}, {"fromDate", "2026-03-01"}, {"toDate", "2026-03-09"}})["id"];
  }

  // Takes the path a generated write takes if the name stands for one and the model has no
  // operation of that name; otherwise it calls the handler. "updateFee" becomes an Update on the
  // Fee model, "requestCustomDomain" an ordinary call.
  json perform(const std::string& op, const json& args) {
    if (auto write = modelWriteOf(op); write && !core.model.operation(op))
      return ops.writeModel(staff, op, core.m(write->second.c_str()), write->first, args);
    return ops.call(staff, op, args);
  }

  // Every row of the tenant, model by model: what a failed write must leave untouched.
  json everything() {
    // Includes the Event table, since it goes through the models in the introspection. Comparing
    // two snapshots therefore checks the trail along with the data.
    json all = json::object();
    for (const auto& m : core.model.models) all[m.name] = core.store.listAll(m, "tA");
    return all;
  }

  std::vector<json> entries(const std::string& type) {
    std::vector<json> out;
    for (const auto& e : core.store.listAll(core.m("Event"), "tA"))
      if (e.value("type", "") == type) out.push_back(e);
    return out;
  }

  // Refuses inserts into the event table whatever their type. The trigger lives in the schema and
  // stays until dropped, so a call with true needs a matching call with false before a write can
  // succeed. The connection goes back to the pool when the function returns, before the write
  // under test asks for one.
  void refuseAuditWrites(bool refuse) {
    auto db = core.pool.acquire();
    db->exec(
        refuse ? "CREATE TRIGGER refuse_audit BEFORE INSERT ON \"m_Event\" BEGIN SELECT RAISE(ABORT, 'audit write refused'); END"
               : "DROP TRIGGER refuse_audit");
  }
};

struct Case {
  std::string op;
  json args;
  std::string type;
  json payload;  // what the entry must say (checked key by key), when it matters
};

TEST_F(AuditTrail, EveryWriteLeavesOneEntryInItsOwnTransaction) {
  // The cases run in order on one store and build on each other: verifyCustomDomain checks the
  // domain that requestCustomDomain has just recorded. In the payloads, `fields` is compared as a
  // list, so its order counts: businessHoursClose comes before businessHoursOpen although the
  // input sends them the other way round. A case with an empty payload checks that the entry
  // exists and who made it.
  const std::vector<Case> cases = {
      {"createFee",
       {{"input", {{"requestId", requestId}, {"amountCents", 500}, {"status", "pending"}}}},
       "fee.assessed",
       {{"amountCents", 500}}},
      {"updateFee",
       {{"input", {{"id", feeId}, {"status", "demanded"}, {"demandedAt", "2026-03-02"}}}},
       "fee.status-moved",
       {{"from", "pending"}, {"to", "demanded"}}},
      {"createCannedResponse",
       {{"input", {{"title", "Denial"}, {"body", "Withheld under 87(2)."}}}},
       "canned-response.created",
       {{"title", "Denial"}}},
      {"updateCannedResponse",
       {{"input", {{"id", cannedId}, {"body", "We have your request."}}}},
       "canned-response.updated",
       {{"fields", {"body"}}}},
      {"deleteCannedResponse", {{"input", {{"id", cannedId}}}}, "canned-response.deleted", {{"id", cannedId}, {"title", "Ack"}}},
      {"createDeptRecord", {{"input", {{"deptId", "pd"}, {"name", "Arrest reports"}}}}, "dept-record.created", {}},
      {"deleteDeptRecord", {{"input", {{"id", recordId}}}}, "dept-record.deleted", {{"name", "Blotter"}}},
      {"createCoverageRule",
       {{"input", {{"userId", "u3"}, {"designeeUserId", "u4"}, {"fromDate", "2026-04-01"}, {"toDate", "2026-04-03"}}}},
       "coverage-rule.created",
       {{"designeeUserId", "u4"}}},
      {"deleteCoverageRule", {{"input", {{"id", coverId}}}}, "coverage-rule.deleted", {{"id", coverId}}},
      // each settings group names the fields it changed and no value
      {"updateTenant",
       {{"input", {{"id", "tA"}, {"requireMfa", true}}}},
       "tenant.settings-updated",
       {{"fields", {"requireMfa"}}}},
      {"updateTenant",
       {{"input", {{"id", "tA"}, {"siblingReadRestricted", true}}}},
       "tenant.settings-updated",
       {{"fields", {"siblingReadRestricted"}}}},
      {"updateTenant",
       {{"input", {{"id", "tA"}, {"timezone", "America/New_York"}, {"reminderApproachingDays", 4}}}},
       "tenant.settings-updated",
       {{"fields", {"reminderApproachingDays"}}}},
      {"updateTenant",
       {{"input", {{"id", "tA"}, {"feeScheduleJson", R"({"copyPerPageCents":25})"}}}},
       "tenant.settings-updated",
       {{"fields", {"feeScheduleJson"}}}},
      {"updateTenant",
       {{"input", {{"id", "tA"}, {"businessHoursOpen", "08:30"}, {"businessHoursClose", "16:30"}}}},
       "tenant.settings-updated",
       {{"fields", {"businessHoursClose", "businessHoursOpen"}}}},
      {"updateRequester",
       {{"input", {{"id", requesterId}, {"notes", "prefers mail"}}}},
       "requester.notes-updated",
       {{"requesterId", requesterId}}},
      {"updateAppeal",
       {{"input", {{"id", appealId}, {"coogAppealSentAt", "2026-03-02"}}}},
       "appeal.committee-copy-recorded",
       {{"coogAppealSentAt", "2026-03-02"}}},
      {"updateRequest", {{"input", {{"id", requestId}, {"appealed", true}}}}, "request.marked-appealed", json::object()},
      {"revokeMagicLink", {{"op", "revoke"}, {"sessionId", sessionId}}, "magic-link.revoked", {{"sessionId", sessionId}}},
      {"requestCustomDomain",
       {{"domain", "records.village.gov"}},
       "custom-domain.requested",
       {{"domain", "records.village.gov"}}},
      {"verifyCustomDomain",
       json::object(),
       "custom-domain.checked",
       {{"domain", "records.village.gov"}, {"to", "pending-validation-cname"}}},
      {"setEntraSso",
       {{"directoryId", kGuid}, {"clientId", kGuid2}, {"emailDomains", {"village.test"}}},
       "identity.entra_configured",
       {}},
      {"testEntraConnection", json::object(), "identity.entra_tested", {{"status", "connected"}}},
  };
  // Gives the domain of the verifyCustomDomain case an answer in the fake DNS: the same edge host
  // that `hosted` was built with.
  dns.records["records.village.gov"] = "edge.ledgrove.test";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.op + " " + c.args.dump());
    // Counted before the run because types repeat. Five cases write tenant.settings-updated, so
    // the second of them starts at 1 and must end at 2.
    const std::size_t before = entries(c.type).size();
    const json rows = everything();
    refuseAuditWrites(true);
    // First pass with the trail closed. The write has to fail as a whole; if it succeeded, a
    // change could be stored with no entry for it.
    EXPECT_THROW(perform(c.op, c.args), std::exception);
    refuseAuditWrites(false);
    EXPECT_EQ(everything(), rows) << "the refused entry took its change with it";

    // The same arguments again with the trail open. Success here also shows that the refused
    // attempt left nothing behind to block a retry.
    ASSERT_NO_THROW(perform(c.op, c.args));
    const auto written = entries(c.type);
    ASSERT_EQ(written.size(), before + 1);
    // Takes the last listed entry of this type as the new one, which matters where earlier cases
    // wrote the same type.
    const json& entry = written.back();
    EXPECT_EQ(entry["actor"], "user:admin@village.test");
    const json payload = json::parse(entry["payloadJson"].get<std::string>());
    // Checks the keys the case lists and ignores others. A key missing from the entry reads as
    // null and so fails against an expected value.
    for (const auto& [key, value] : c.payload.items()) EXPECT_EQ(payload.value(key, json(nullptr)), value) << key;
  }
}

TEST_F(AuditTrail, AnEntryNamesTheSettingsChangedAndNeverASecret) {
  // Both values equal those stored in SetUp, so the save is accepted but has nothing to report.
  perform("updateTenant", {{"input", {{"id", "tA"}, {"requireMfa", false}, {"timezone", "America/New_York"}}}});
  EXPECT_TRUE(entries("tenant.settings-updated").empty()) << "a save that changes nothing records nothing";

  perform("updateTenant", {{"input", {{"id", "tA"}, {"letterheadJson", R"({"agencyName":"Village of Demo"})"}}}});
  const auto saved = entries("tenant.settings-updated");
  ASSERT_EQ(saved.size(), 1u);
  // Compares the whole string, so the agency name sent in the letterhead can't appear in the entry
  // without failing this.
  EXPECT_EQ(saved[0]["payloadJson"], R"({"fields":["letterheadJson"]})");
  // the directory's credentials stay out of the trail
  perform("setEntraSso",
          {{"directoryId", kGuid}, {"clientId", kGuid2}, {"emailDomains", {"village.test"}}, {"clientSecret", "s3cret"}});
  perform("testEntraConnection", json::object());
  // Goes through all entries of the tenant and not just the Entra ones, so the secret is also
  // caught if another writer of the trail picks it up.
  for (const auto& e : core.store.listAll(core.m("Event"), "tA"))
    EXPECT_EQ(e["payloadJson"].get<std::string>().find("s3cret"), std::string::npos) << e["type"];
}

// A failed write records nothing, and a flag already raised by the appeal is not recorded twice.
TEST_F(AuditTrail, ARefusedOrIdleWriteLeavesNoEntry) {
  // The fee is already pending, and moving it to the status it has is refused with an error,
  // unlike the repeated appeal flag below, which is accepted in silence.
  EXPECT_THROW(perform("updateFee", {{"input", {{"id", feeId}, {"status", "pending"}}}}), svc::ServiceError);
  EXPECT_THROW(perform("deleteCannedResponse", {{"input", {{"id", "missing"}}}}), svc::ServiceError);
  // Set directly in the store, as this adds no entry. Raising it through perform() would leave one
  // and spoil the check for an empty trail.
  core.store.update(core.m("Request"), "tA", {{"id", requestId}, {"appealed", true}}, nullptr);
  perform("updateRequest", {{"input", {{"id", requestId}, {"appealed", true}}}});
  EXPECT_TRUE(core.store.listAll(core.m("Event"), "tA").empty());
}

// A model write open to staff is either audited by its handler or by the wing: both are
// exercised above, so a new one must be added to the table.
TEST_F(AuditTrail, EveryGeneratedModelWriteOpenToStaffIsInTheTable) {
  // Kept by hand alongside the cases in the test above. A new write needs a row there as well as
  // its name here, since this test compares names and runs no write.
  const std::set<std::string> tabled = {
      "createFee",        "updateFee",        "createCannedResponse", "updateCannedResponse", "deleteCannedResponse",
      "createDeptRecord", "deleteDeptRecord", "createCoverageRule",   "deleteCoverageRule",   "updateTenant",
      "updateRequester",  "updateAppeal",     "updateRequest"};
  // audited by their own handlers and their own suites
  const std::set<std::string> elsewhere = {"createAppeal", "updateDepartment", "deleteDepartment"};
  // Starts from the operations the service declares, so a newly opened write turns up here without
  // anyone listing it.
  for (const auto& area : svc::allAreas())
    for (const auto& op : area.operations) {
      // Skips names that are no create, update or delete, and those that look like one but have a
      // handler operation of the same name. perform() draws the line in the same place.
      if (!modelWriteOf(op.name) || core.model.operation(op.name)) continue;
      if (!op.who.signedIn) continue;  // closed to every caller
      EXPECT_TRUE(tabled.count(op.name) || elsewhere.count(op.name)) << op.name << " has no audit case";
    }
}

// The clock the service is given dates what every writer of the trail writes, not only the
// handlers': the rows' stamps, a desk notice, a scan's entry and an operator's revocation.
TEST(AuditClock, TheGivenClockDatesEveryWriterOfTheTrail) {
  // Built by hand and not on the AuditTrail fixture, because the store, the desk and the file
  // content must each be given the fixed clock.
  TempDir dir;
  const svc::Introspection& model = svc::embeddedIntrospection();
  svc::Clock fixed;
  // 1772463845 seconds after the epoch is 2026-03-02 15:04:05 UTC, the value of `at`. Being whole
  // seconds, it prints with .000 milliseconds, so the stamps can be compared as exact strings.
  fixed.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1772463845)); };
  const std::string at = "2026-03-02T15:04:05.000Z";
  svc::ConnectionPool pool{dir.path() / "t.db", 2};
  svc::ModelStore store{pool, model, fixed};
  // Creates the tables, so it has to run before the first insert.
  store.migrate();
  svc::DeskEvents desk{store, model, fixed};
  svc::FileContent content{pool, store, model, svc::builtinScanner(), fixed};

  const json request = store.insertRaw(*model.model("Request"), "tA", {{"status", "received"}, {"appealed", false}});
  EXPECT_EQ(request["createdAt"], at);
  EXPECT_EQ(request["updatedAt"], at);
  svc::DeskEventInput created;
  created.type = "request.created";
  created.requestId = request["id"].get<std::string>();
  // The notice is checked through the returned row: it is stored as a desk event and not in the
  // Event trail, so the loop at the end does not see it.
  EXPECT_EQ(desk.write("tA", created, {})["occurredAt"], at);

  const std::string fileId =
      store.insertRaw(*model.model("FileNode"), "tA", {{"requestId", request["id"]}, {"name", "memo.txt"}})["id"];
  const auto file = dir.path() / "memo.txt";
  // The temporary stream closes at the end of this statement, which flushes the text to disk
  // before the scan on the next line opens the file.
  std::ofstream(file) << "a memo";
  // The request id is not passed in, yet the loop below expects it on the entry, so it has to come
  // from the file's row.
  content.scanAndRecord("tA", fileId, file, "system", "file.scanned");

  const std::string releaseId =
      store.insertRaw(*model.model("ReleasePackage"), "tA", {{"requestId", request["id"]}, {"status", "sent"}})["id"];
  // Takes the store, model and clock directly, with no principal or call: this is the operator's
  // way to revoke a package.
  EXPECT_EQ(svc::revokeReleasePackage(store, model, "tA", releaseId, fixed)["revokedAt"], at);

  std::set<std::string> types;
  for (const json& e : store.listAll(*model.model("Event"), "tA")) {
    types.insert(e.value("type", ""));
    EXPECT_EQ(e["occurredAt"], at) << e.dump();
    EXPECT_EQ(e["requestId"], request["id"]) << e.dump();
  }
  // Keeps the loop from passing on an empty trail: both writers must have left an entry, and no
  // other type may appear.
  EXPECT_EQ(types, (std::set<std::string>{"file.scanned", "release.revoked"}));
}

}  // namespace
}  // namespace ledgrove::svctest
