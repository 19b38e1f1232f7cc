// The operations wing's shared pieces, each on its own: the policy built from the
// areas' tables refuses a role an operation does not list before its handler runs
// (every operation × every role), the owned-fields rule comes from the same tables,
// and an audit entry that cannot be written takes the change it records with it.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/error.h"
#include "fixture.h"

namespace {

using ledgrove::svctest::Core;
using ledgrove::svctest::firstError;
using nlohmann::json;
namespace svc = ledgrove::svc;

const std::vector<std::string> kRoles = {"tenant-admin",    "rao",        "intake-clerk", "reviewer", "dept-responder",
                                         "appeals-officer", "supervisor", "auditor"};

svc::Principal staffWithRole(const std::string& role) {
  svc::Principal p = Core::user("tA", "u-" + role);
  p.roles = {role};
  return p;
}

// The real tables with every handler replaced by one that only notes it ran.
struct SpiedWing {
  Core core;
  std::multiset<std::string> ran;
  std::vector<svc::Area> areas = svc::allAreas();
  std::unique_ptr<svc::OperationWing> wing;

  SpiedWing() {
    for (auto& area : areas)
      for (auto& op : area.operations)
        if (op.handler)
          op.handler = [this, name = op.name](svc::Call&) {
            ran.insert(name);
            return json(nullptr);
          };
    wing = std::make_unique<svc::OperationWing>(core.ops.deps(), areas);
  }

  // "ran", "refused" (Unauthorized) or the other failure's text.
  std::string outcome(const svc::Principal& who, const std::string& op) {
    const auto before = ran.count(op);
    try {
      wing->call(who, op, json::object());
    } catch (const svc::ServiceError& e) {
      EXPECT_EQ(ran.count(op), before) << op << ": the handler ran before the refusal";
      return e.kind() == svc::ErrorKind::Unauthorized ? "refused" : e.what();
    }
    return ran.count(op) == before + 1 ? "ran" : "ran nothing";
  }
};

// The root fields the schema generates for the models, not the declared custom operations.
std::set<std::string> generatedRootFields(const ledgrove::gql::Schema& schema) {
  std::set<std::string> out;
  for (const auto* type : {&schema.query(), schema.mutation(), schema.subscription()})
    if (type)
      for (const auto& f : type->fields)
        if (f.resolver != ledgrove::gql::Resolver::Custom) out.insert(f.name);
  return out;
}

TEST(OperationsWing, EveryOperationOfTheSchemaHasExactlyOneRuleInTheTables) {
  Core core;
  const std::set<std::string> generated = generatedRootFields(core.schema);
  std::set<std::string> seen;
  for (const auto& area : svc::allAreas())
    for (const auto& op : area.operations) {
      EXPECT_TRUE(seen.insert(op.name).second) << op.name << " is declared twice";
      const bool custom = svc::embeddedIntrospection().operation(op.name) != nullptr;
      EXPECT_TRUE(custom || generated.count(op.name)) << op.name << " (area " << area.name << ") is not in the schema";
    }
  for (const auto& name : generated) EXPECT_TRUE(seen.count(name)) << name << " has no rule in any area";
  EXPECT_THROW(svc::policyOf({svc::requestsArea(), svc::requestsArea()}), std::logic_error);
}

TEST(OperationsWing, PolicyRefusesEveryRoleTheTableDoesNotListBeforeTheHandlerRuns) {
  SpiedWing w;
  std::size_t checked = 0, refused = 0;
  for (const auto& area : w.areas)
    for (const auto& op : area.operations) {
      if (!op.handler || !svc::embeddedIntrospection().operation(op.name)) continue;
      if (op.who.apiKey && !op.who.signedIn) {
        // a public door (the portal, the release-review and appeal links): the API key reaches it, no staff token does
        svc::Principal key;
        key.kind = svc::Principal::Kind::ApiKey;
        EXPECT_EQ(w.outcome(key, op.name), "ran") << op.name;
        ++checked;
        for (const auto& role : kRoles)
          EXPECT_EQ(w.outcome(staffWithRole(role), op.name), "refused") << op.name << " as " << role;
        EXPECT_EQ(w.outcome(svc::Principal{}, op.name), "refused") << op.name;
        continue;
      }
      for (const auto& role : kRoles) {
        const bool listed = op.who.anyOf.empty() || op.who.anyOf.count(role);
        const std::string got = w.outcome(staffWithRole(role), op.name);
        EXPECT_EQ(got, listed ? "ran" : "refused") << area.name << "/" << op.name << " as " << role;
        ++checked;
        refused += !listed;
      }
      // neither the public API key nor a caller still enrolling a second factor reaches a staff operation
      svc::Principal key;
      key.kind = svc::Principal::Kind::ApiKey;
      EXPECT_EQ(w.outcome(key, op.name), "refused") << op.name;
      svc::Principal enrolling = staffWithRole(op.who.anyOf.empty() ? "rao" : *op.who.anyOf.begin());
      enrolling.mfaPending = true;
      EXPECT_EQ(w.outcome(enrolling, op.name), "refused") << op.name;
      EXPECT_EQ(w.outcome(svc::Principal{}, op.name), "refused") << op.name;
    }
  EXPECT_GT(refused, 0u);
  EXPECT_EQ(checked, w.ran.size() + refused);
}

// The supervisor and the auditor are read-only roles: of every write in the tables they reach
// only their own settings, the sign-in's device row and the supervisor's legal hold (which
// keeps records, it changes none); opening a file is a read the schema sends as a mutation.
TEST(OperationsWing, TheReadOnlyRolesReachNoWriteButTheirOwn) {
  Core core;
  const std::set<std::string> ownSettings = {"updateMyNotificationPrefs", "sendTestReminder", "setCalendarFeed",
                                             "registerDevice"};
  std::set<std::string> supervisor = ownSettings, auditor = ownSettings;
  supervisor.insert({"setRequestLegalHold", "getFileRenderUrl"});
  const std::map<std::string, std::set<std::string>> expected = {{"supervisor", supervisor}, {"auditor", auditor}};
  for (const auto& [role, allowed] : expected) {
    std::set<std::string> reached;
    for (const auto& area : svc::allAreas())
      for (const auto& op : area.operations) {
        const auto* custom = svc::embeddedIntrospection().operation(op.name);
        const bool write =
            custom ? custom->kind == svc::CustomOperation::Kind::Mutation
                   : op.name.rfind("create", 0) == 0 || op.name.rfind("update", 0) == 0 || op.name.rfind("delete", 0) == 0;
        if (write && core.policy.allows(op.name, staffWithRole(role))) reached.insert(op.name);
      }
    EXPECT_EQ(reached, allowed) << role;
  }
}

TEST(OperationsWing, TheSameTablesGateTheGraphqlExecutor) {
  // a role the table leaves out is refused at the root field, before any handler
  SpiedWing w;
  svc::PagingTokens& paging = w.core.paging;
  ledgrove::gql::Services services{w.core.store, *w.wing, w.wing->policy(), paging};
  auto run = [&](const svc::Principal& who, const std::string& q) {
    return ledgrove::gql::execute(w.core.schema, services, who, {q, json::object(), ""});
  };
  const std::string move = R"(mutation { moveRequestStatus(requestId: "r1", expectedStatus: "routed", to: "assembling") })";
  EXPECT_EQ(firstError(run(staffWithRole("supervisor"), move)), "Not Authorized to access moveRequestStatus on type Mutation");
  EXPECT_EQ(w.ran.count("moveRequestStatus"), 0u);
  EXPECT_EQ(firstError(run(staffWithRole("rao"), move)), "");
  EXPECT_EQ(w.ran.count("moveRequestStatus"), 1u);
}

TEST(OperationsWing, PublicDoorsTakeOnlyTheApiKeyAndTheTenantReadStaysOpenDuringEnrolment) {
  Core core;
  svc::Principal key;
  key.kind = svc::Principal::Kind::ApiKey;
  for (const auto& op : svc::portalArea().operations) {
    EXPECT_TRUE(core.policy.allows(op.name, key)) << op.name;
    EXPECT_FALSE(core.policy.allows(op.name, staffWithRole("rao"))) << op.name;
  }
  svc::Principal enrolling = staffWithRole("rao");
  enrolling.mfaPending = true;
  EXPECT_TRUE(core.policy.allows("getTenant", enrolling));
  EXPECT_TRUE(core.policy.allows("listTenants", enrolling));
  EXPECT_FALSE(core.policy.allows("listRequests", enrolling));
  EXPECT_FALSE(core.policy.allows("listTenants", key));
}

TEST(OperationsWing, OwnedFieldsAreTheUnionOfWhatTheOperationsDeclare) {
  Core core;
  const std::set<std::string> request = {"displayId",          "status",
                                         "clockStateJson",     "clockEventsJson",
                                         "clockVersion",       "deemedReceiptDate",
                                         "initialResponseDue", "substantiveResponseDue",
                                         "appealWindowEnds",   "legalHold",
                                         "closedAt",           "campaignGroupId",
                                         "campaignRole",       "assignedRao"};
  ASSERT_NE(core.policy.ownedFields("Request"), nullptr);
  EXPECT_EQ(*core.policy.ownedFields("Request"), request);
  EXPECT_EQ(core.policy.ownedFields("Fee"), nullptr);
  std::set<std::string> declared;
  for (const auto& area : svc::allAreas())
    for (const auto& op : area.operations)
      for (const auto& owned : op.writes)
        if (owned.model == "Request") declared.insert(owned.fields.begin(), owned.fields.end());
  EXPECT_EQ(declared, request);
}

// ---- the audit entry lands with its change or not at all -------------------------------

class AuditInTheSameTransaction : public ::testing::Test {
 protected:
  Core core;
  svc::Principal rao = [] {
    svc::Principal p = Core::user("tA", "rao1");
    p.roles = {"rao"};
    return p;
  }();
  std::string requestId, fileId;

  void SetUp() override {
    requestId = core.store.insertRaw(core.m("Request"), "tA", {{"status", "routed"}, {"clockEventsJson", "[]"}})["id"];
    // its one department has returned, so the advance to assembling may go ahead
    core.store.insertRaw(core.m("WorkOrder"), "tA",
                         {{"requestId", requestId}, {"deptId", "pd"}, {"sequence", 1}, {"status", "returned"}});
    fileId = core.store.insertRaw(core.m("FileNode"), "tA",
                                  {{"requestId", requestId}, {"name", "a.pdf"}, {"state", "internal_pending_review"}})["id"];
  }

  // From here on every Event insert fails inside SQLite, as a full disk or a crash would.
  void refuseAuditWrites() {
    auto db = core.pool.acquire();
    db->exec("CREATE TRIGGER refuse_audit BEFORE INSERT ON \"m_Event\" BEGIN SELECT RAISE(ABORT, 'audit write refused'); END");
  }
  void allowAuditWrites() {
    auto db = core.pool.acquire();
    db->exec("DROP TRIGGER refuse_audit");
  }

  std::string failure(const std::string& op, const json& args) {
    try {
      core.call(rao, op, args);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  std::size_t rows(const char* model) { return core.store.list(core.m(model), "tA", {}).rows.size(); }
  json request() { return *core.store.get(core.m("Request"), "tA", requestId); }

  static json newRequest(const std::string& ref) {
    json args = {{"displayId", ref},
                 {"status", "intake"},
                 {"requesterName", "Pat Doe"},
                 {"requesterType", "citizen"},
                 {"channel", "email"},
                 {"sourceText", "All 2024 incident reports."},
                 {"arrivalAt", "2025-03-03T15:00:00Z"},
                 {"appealed", false}};
    args.update(ledgrove::svctest::newRequestClock("2025-03-03T15:00:00Z"));
    return args;
  }
};

TEST_F(AuditInTheSameTransaction, AFailingAuditWriteRollsBackTheChangeItRecords) {
  const json before = request();
  const std::size_t requests = rows("Request"), files = rows("FileNode");
  refuseAuditWrites();
  const json ack = {{"type", "acknowledgment"}, {"date", "2025-03-04"}};
  // the request has no arrival, so the acknowledgment alone makes its clock
  const json state = svc::computeRequestClock(nullptr, "", json::array({ack}), 0);
  struct Case {
    const char* op;
    json args;
  };
  const Case cases[] = {
      {"moveRequestStatus", {{"requestId", requestId}, {"expectedStatus", "routed"}, {"to", "assembling"}}},
      {"recordClockEvent",
       {{"requestId", requestId},
        {"expectedVersion", 0},
        {"eventsJson", json::array({ack}).dump()},
        {"clockStateJson", state.dump()},
        {"appealWindowEnds", state["appealWindowEnds"]["date"]}}},
      {"setRequestLegalHold", {{"requestId", requestId}, {"hold", true}}},
      {"submitRequest", newRequest("REQ-2025-0777")},
      {"createFileNode", {{"requestId", requestId}, {"name", "b.pdf"}, {"size", 3}}},
      {"transitionFileNode", {{"fileId", fileId}, {"expectedState", "internal_pending_review"}, {"to", "discarded"}}},
  };
  for (const auto& c : cases) EXPECT_NE(failure(c.op, c.args).find("audit write refused"), std::string::npos) << c.op;

  // nothing any of them changed is left behind
  EXPECT_EQ(request(), before);
  EXPECT_EQ(rows("Request"), requests);
  EXPECT_EQ(rows("FileNode"), files);
  EXPECT_EQ(core.store.get(core.m("FileNode"), "tA", fileId)->value("state", ""), "internal_pending_review");
  EXPECT_FALSE(core.store.get(core.m("FileNode"), "tA", fileId)->value("legalHold", false));
  EXPECT_EQ(rows("Event"), 0u);

  // the reference claimed by the failed submit went back with it
  allowAuditWrites();
  EXPECT_EQ(failure("submitRequest", newRequest("REQ-2025-0777")), "");
  EXPECT_EQ(failure("moveRequestStatus", cases[0].args), "");
  EXPECT_EQ(request()["status"], "assembling");
  EXPECT_EQ(rows("Event"), 2u);
}

TEST_F(AuditInTheSameTransaction, AnAuditEntryIsNeverWrittenOutsideAWrite) {
  svc::Call call(core.ops.deps(), rao, *core.model.operation("moveRequestStatus"), json::object());
  EXPECT_THROW(call.audit("request.status-moved", requestId, json::object()), std::logic_error);
  EXPECT_EQ(rows("Event"), 0u);
  call.write([&] { call.audit("request.status-moved", requestId, {{"from", "a"}}); });
  ASSERT_EQ(rows("Event"), 1u);
  const json e = core.store.list(core.m("Event"), "tA", {}).rows[0];
  EXPECT_EQ(e["actor"], "user:rao1");
  EXPECT_EQ(e["requestId"], requestId);
}

TEST(StoreWriteScope, NestedWritesLandTogetherOrNotAtAll) {
  Core core;
  const auto& fees = core.m("Fee");
  EXPECT_THROW(core.store.atomically([&] {
    core.store.insertRaw(fees, "tA", {{"requestId", "r"}, {"amountCents", 1}});
    core.store.atomically([&] { core.store.insertRaw(fees, "tA", {{"requestId", "r"}, {"amountCents", 2}}); });
    throw std::runtime_error("later step failed");
  }),
               std::runtime_error);
  EXPECT_TRUE(core.store.list(fees, "tA", {}).rows.empty());
  EXPECT_FALSE(core.store.inWriteScope());

  // an inner failure that is caught undoes only the inner part
  core.store.atomically([&] {
    core.store.insertRaw(fees, "tA", {{"requestId", "r"}, {"amountCents", 1}});
    try {
      core.store.atomically([&] {
        core.store.insertRaw(fees, "tA", {{"requestId", "r"}, {"amountCents", 2}});
        throw std::runtime_error("inner");
      });
    } catch (const std::runtime_error&) {
    }
  });
  auto kept = core.store.list(fees, "tA", {}).rows;
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["amountCents"], 1);
}

}  // namespace
