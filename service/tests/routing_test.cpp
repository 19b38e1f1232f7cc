// Routing a request to departments: by hand one order at a time, by the local scorer
// with its undo, and the scorer's less-certain guesses decided by staff.
#include <atomic>
#include <functional>
#include <map>
#include <thread>

#include "domain/staff_notices.h"
#include "fixture.h"
#include "ops/routing/route_scorer.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// A small town held in one store: tenant tA has a request in intake and two departments, each with
// one record type. Tests act through core.call as one of the principals, then read the stored rows
// back. The test framework builds a new fixture for each test, so orders and events left by one
// test never change the counts in another.
class Routing : public ::testing::Test {
 protected:
  Core core;
  svc::Principal router = withRoles(Core::user("tA", "rao1"), {"rao"});
  svc::Principal reviewer = withRoles(Core::user("tA", "rev1"), {"reviewer"});
  svc::Principal otherTenant = withRoles(Core::user("tB", "clerk2"), {"intake-clerk"});
  std::string requestId, police, works;

  Routing() {
    requestId = core.store.insertRaw(core.m("Request"), "tA",
                                     {{"status", "intake"},
                                      {"displayId", "REQ-2026-0101"},
                                      {"sourceText", "All incident reports and the arrest log for 12 Main St, plus paving plans"},
                                      {"initialResponseDue", "2026-11-10"},
                                      {"substantiveResponseDue", "2026-12-18"}})["id"];
    police = core.store.insertRaw(core.m("Department"), "tA", {{"name", "Police"}, {"slug", "police"}})["id"];
    works = core.store.insertRaw(core.m("Department"), "tA", {{"name", "Public Works"}, {"slug", "dpw"}})["id"];
    // These records are tuned to the request's text. Police matches by the name "Incident reports"
    // and the keyword "arrest", which scores 0.875; works matches by "paving" alone, which scores
    // 0.5. The gate of 0.85 lies between them, so new keywords or a new source text can move a
    // department across it.
    core.store.insertRaw(core.m("DeptRecord"), "tA",
                         {{"deptId", police}, {"name", "Incident reports"}, {"keywords", {"arrest", "pd"}}});
    core.store.insertRaw(core.m("DeptRecord"), "tA", {{"deptId", works}, {"name", "Road maps"}, {"keywords", {"paving"}}});
  }

  // Members of `extra` replace the defaults, so a test names only what it varies: passing sequence
  // 2 still routes to police with the same due date.
  json route(const json& extra = json::object(), const svc::Principal* who = nullptr) {
    json args = {{"requestId", requestId}, {"deptId", police}, {"sequence", 1}, {"internalDue", "2026-12-15"}};
    args.update(extra);
    return core.call(who ? *who : router, "routeRequest", args);
  }

  // An empty answer means the call went through, so comparing with "" asserts success. Role
  // refusals collapse to "refused" and other service errors keep their text. An exception that is
  // not a ServiceError is not caught here and fails the test.
  std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const svc::ServiceError& e) {
      return e.kind() == svc::ErrorKind::Unauthorized ? "refused" : e.what();
    }
    return "";
  }

  std::vector<json> rows(const char* model) {
    svc::PageRequest req;
    req.limit = 500;
    return core.store.list(core.m(model), "tA", req).rows;
  }
  std::vector<json> events(const std::string& type) {
    std::vector<json> out;
    for (auto& e : rows("Event"))
      if (e.value("type", "") == type) out.push_back(e);
    return out;
  }
  json request() { return *core.store.get(core.m("Request"), "tA", requestId); }
  // The master switch and the routing kind are set together, and the config is stored as text
  // inside the Tenant row. The constructor makes no such row, so a test that depends on the
  // setting calls this first.
  void aiRouting(bool on) {
    json cfg = {{"v", 1}, {"enabled", on}, {"kinds", {{"routing", on}}}};
    core.store.insertRaw(core.m("Tenant"), "tA", {{"name", "Town"}, {"aiConfigJson", cfg.dump()}});
  }
};

TEST_F(Routing, CreatesARoutedOrderWithItsAuditAndTheDepartmentsNotice) {
  json wanted = {{"recordTypes", {"maps", "logs"}}, {"dateRange", {{"from", "2026-01-01"}}}};
  const json answer = route({{"returnSpecInstructions", "  logs only "}, {"returnSpecJson", wanted.dump()}});
  const json order = *core.store.get(core.m("WorkOrder"), "tA", answer["id"]);
  EXPECT_EQ(order["status"], "routed");
  EXPECT_EQ(order["deptId"], police);
  EXPECT_EQ(order["internalDue"], "2026-12-15");
  EXPECT_EQ(order["returnSpecInstructions"], "logs only");
  // Compared as parsed JSON, so key order and spacing in the stored text do not matter.
  EXPECT_EQ(json::parse(order["returnSpecJson"].get<std::string>()), wanted);
  ASSERT_EQ(events("workorder.routed").size(), 1u);
  EXPECT_EQ(events("workorder.routed")[0]["workOrderId"], answer["id"]);
  // the page moves the request itself
  EXPECT_EQ(request()["status"], "intake");
  // One order gives one desk event, and its payload names the order's new state, not the
  // request's, which is still intake.
  const auto desk = rows("DeskEvent");
  ASSERT_EQ(desk.size(), 1u);
  EXPECT_EQ(json::parse(desk[0]["payloadJson"].get<std::string>())["toState"], "routed");
}

TEST_F(Routing, TheDepartmentsRespondersWhoKeepEmailOnAreQueuedAMailEach) {
  svc::StaffNotices notices{core.store, core.model, nullptr};
  const std::string origin = "https://desk.example";
  // The wing gets the fixture's stores plus two pointers to locals of this test. Both are declared
  // before the wing, so they are destroyed after it.
  svc::OperationWing wing{[&] {
    svc::Deps d{core.store, core.model, core.objects, core.desk, core.recognition};
    d.notices = &notices;
    d.linkOrigin = &origin;
    return d;
  }()};
  // `extra` is merged last, so it can override the active status as well as add a scope.
  auto member = [&](const std::string& userId, json roles, json extra) {
    json fields = {{"userId", userId}, {"email", userId + "@town.example"}, {"roles", roles}, {"status", "active"}};
    fields.update(extra);
    core.store.insertRaw(core.m("Membership"), "tA", fields);
  };
  member("pat", {"dept-responder"}, {{"deptScope", {police}}, {"displayName", "Pat"}});  // e-mail unset: on
  member("quinn", {"dept-responder"}, {{"deptScope", {police}}, {"emailNotifications", false}});
  member("gone", {"dept-responder"}, {{"deptScope", {police}}, {"status", "deactivated"}});
  member("wes", {"dept-responder"}, {{"deptScope", {works}}});
  member("rao1", {"rao"}, json::object());

  wing.call(router, "routeRequest",
            {{"requestId", requestId}, {"deptId", police}, {"sequence", 1}, {"internalDue", "2026-12-15"}});
  const auto queued = notices.rows("tA");
  // Five members, one mail: quinn turned e-mail off, gone is deactivated, wes answers for the
  // other department, and rao1 is no department responder.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].userId, "pat");
  EXPECT_EQ(queued[0].state, "pending");
  EXPECT_EQ(queued[0].subject, "New request for your department: REQ-2026-0101 (Police)");

  // a second department's order is its own notice, to its own responders
  wing.call(router, "routeRequest", {{"requestId", requestId}, {"deptId", works}, {"sequence", 2}});
  // The list still holds the first notice, so two rows mean that wes was added and pat was not
  // mailed again.
  ASSERT_EQ(notices.rows("tA").size(), 2u);
  EXPECT_EQ(notices.rows("tA")[1].userId, "wes");
}

TEST_F(Routing, RoutingAndTheMoveToRoutedAnswerEveryRoleAlike) {
  // a caller who may make the work order may also move the request on, and no one else
  // may do either: otherwise the order is made and the request stays in intake
  const std::map<std::string, std::string> expected = {{"rao", ""},
                                                       {"tenant-admin", ""},
                                                       {"intake-clerk", "refused"},
                                                       {"supervisor", "refused"},
                                                       {"reviewer", "refused"},
                                                       {"dept-responder", "refused"},
                                                       {"appeals-officer", "refused"},
                                                       {"auditor", "refused"}};
  for (const auto& [role, outcome] : expected) {
    const svc::Principal who = withRoles(Core::user("tA", role + "1"), {role});
    // Each role gets its own request, because a permitted role leaves it routed with an order on
    // it. Reusing one would make the next role fail on the status or the busy department instead
    // of on its rights.
    const std::string req = core.store.insertRaw(core.m("Request"), "tA", {{"status", "intake"}})["id"];
    const json routing = {{"requestId", req}, {"deptId", police}, {"sequence", 1}};
    EXPECT_EQ(refusal([&] { core.call(who, "routeRequest", routing); }), outcome) << role;
    EXPECT_EQ(refusal([&] {
                core.call(who, "moveRequestStatus", {{"requestId", req}, {"expectedStatus", "intake"}, {"to", "routed"}});
              }),
              outcome)
        << role;
    EXPECT_EQ(refusal([&] { core.call(who, "autoRouteRequest", {{"requestId", req}}); }), outcome) << role;
  }
}

TEST_F(Routing, RefusalsNameWhatIsWrongAndWriteNothing) {
  // The other tenant's department has the same name and slug, yet its id is answered just like one
  // that does not exist.
  const std::string foreignDept =
      core.store.insertRaw(core.m("Department"), "tB", {{"name", "Police"}, {"slug", "police"}})["id"];
  const std::string closed = core.store.insertRaw(core.m("Request"), "tA", {{"status", "assembling"}})["id"];
  // Each case overrides one argument of an otherwise valid call, so the message can come only from
  // that argument. The sequence given as the text "1" shows that numbers are not converted, and
  // February 30 that a well-formed date must also exist.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"deptId", "nope"}}, "unknown department nope"},
      {{{"deptId", foreignDept}}, "unknown department " + foreignDept},
      {{{"sequence", 0}}, "sequence must be a whole number of at least 1"},
      {{{"sequence", "1"}}, "sequence must be a whole number of at least 1"},
      {{{"internalDue", "2026-02-30"}}, "internalDue must be a real date (YYYY-MM-DD)"},
      {{{"returnSpecJson", "{\"recordTypes\":"}}, "returnSpecJson is not valid JSON"},
      {{{"returnSpecJson", "[1]"}}, "returnSpecJson must be a JSON object"},
      {{{"returnSpecJson", "{\"recordTypes\":[\"maps\",3]}"}}, "returnSpecJson.recordTypes must be a list of texts"},
      {{{"returnSpecJson", "{\"dateRange\":{\"from\":\"soon\"}}"}},
       "returnSpecJson.dateRange.from must be a real date (YYYY-MM-DD)"},
      {{{"returnSpecJson", "{\"mood\":\"urgent\"}"}}, "returnSpecJson has no member mood"},
      {{{"requestId", closed}}, "request " + closed + " is assembling and cannot be routed"},
  };
  for (const auto& [extra, message] : cases) EXPECT_EQ(refusal([&] { route(extra); }), message) << extra.dump();
  EXPECT_EQ(refusal([&] { route(json::object(), &reviewer); }), "refused");
  EXPECT_NE(refusal([&] { route(json::object(), &otherTenant); }), "");
  // Checked once after all the refusals, so a case that wrote an order or an audit entry before
  // failing shows up here.
  EXPECT_TRUE(rows("WorkOrder").empty());
  EXPECT_TRUE(events("workorder.routed").empty());
}

TEST_F(Routing, ADepartmentIsRoutedAgainOnlyAfterItsOrderEndsAndWithANewSequence) {
  const std::string first = route()["id"];
  // Sequence 2 is unused, so only the active order can cause this refusal. Once that order is
  // bounced the department is free, but its row remains and keeps sequence 1 taken; the retry
  // passes only with sequence 2, leaving two rows.
  EXPECT_EQ(refusal([&] {
              route({{"sequence", 2}});
            }),
            "ConditionalCheckFailed: department " + police + " already has an active work order on this request");
  core.store.update(core.m("WorkOrder"), "tA", {{"id", first}, {"status", "bounced"}}, nullptr);
  EXPECT_EQ(refusal([&] { route(); }), "sequence 1 is already used by department " + police + " on this request");
  EXPECT_EQ(route({{"sequence", 2}})["sequence"], 2);
  EXPECT_EQ(rows("WorkOrder").size(), 2u);
}

TEST_F(Routing, TwoClerksRoutingTheSameDepartmentAtOnceMakeOneOrder) {
  std::atomic<int> made{0};
  std::vector<std::thread> clerks;
  for (int i = 0; i < 2; ++i)
    clerks.emplace_back([&] {
      // An exception leaving a thread's function would end the whole test program, so the loser's
      // refusal is swallowed here. The count of calls that returned and the count of rows must
      // both be one, however the two threads interleave.
      try {
        route();
        ++made;
      } catch (const std::exception&) {
      }
    });
  for (auto& t : clerks) t.join();
  EXPECT_EQ(made.load(), 1);
  EXPECT_EQ(rows("WorkOrder").size(), 1u);
}

TEST_F(Routing, ASuggestionIsDecidedOnceOnlyInItsTenant) {
  const std::string id = core.store.insertRaw(
      core.m("Suggestion"), "tA",
      {{"kind", "routing-below-gate"}, {"state", "open"}, {"requestId", requestId}, {"contentJson", "{}"}})["id"];
  // A word outside the two decisions must leave the suggestion open, as must the attempt from the
  // other tenant below; otherwise the accept that follows would be refused.
  EXPECT_EQ(refusal([&] {
              core.call(router, "decideSuggestion", {{"suggestionId", id}, {"decision", "maybe"}});
            }),
            "decision must be 'accepted' or 'dismissed'");
  EXPECT_NE(refusal([&] { core.call(otherTenant, "decideSuggestion", {{"suggestionId", id}, {"decision", "accepted"}}); }), "");
  core.call(router, "decideSuggestion", {{"suggestionId", id}, {"decision", "accepted"}, {"modifiedBeforeAccept", true}});
  EXPECT_EQ((*core.store.get(core.m("Suggestion"), "tA", id))["state"], "accepted");
  const auto decided = events("suggestion.decided");
  ASSERT_EQ(decided.size(), 1u);
  EXPECT_EQ(json::parse(decided[0]["payloadJson"].get<std::string>())["modifiedBeforeAccept"], true);
  // The opposite decision is refused too, and the message gives the state already stored, so a
  // late dismissal cannot overwrite an acceptance.
  EXPECT_EQ(refusal([&] {
              core.call(router, "decideSuggestion", {{"suggestionId", id}, {"decision", "dismissed"}});
            }),
            "ConditionalCheckFailed: suggestion " + id + " is already accepted");
}

TEST(RouteScorer, NamesWeighTwiceKeywordsAndShortWordsNeverCount) {
  const std::vector<svc::InventoryEntry> inventory = {
      {"police", "Incident reports", {"arrest", "pd"}},
      {"police", "Dispatch logs", {"arrest"}},
      {"clerk", "Minutes", {"pd"}},
      {"dpw", "Road maps", {"paving"}},
  };
  // Case is ignored, so the name "Incident reports" matches. "arrest" is listed by two police
  // records but adds one point, giving 2 + 1 = 3. "pd" is too short to count, which leaves the
  // clerk out altogether, and "paving" gives dpw its single point.
  const auto scores = svc::scoreDepartments("INCIDENT REPORTS of the arrest; PD pd; paving", inventory);
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_EQ(scores[0].deptId, "police");
  EXPECT_DOUBLE_EQ(scores[0].confidence, 0.875);  // name (2) + "arrest" once (1)
  EXPECT_EQ(scores[0].recordTypes, (std::vector<std::string>{"Incident reports", "Dispatch logs"}));
  EXPECT_EQ(scores[1].deptId, "dpw");
  EXPECT_DOUBLE_EQ(scores[1].confidence, 0.5);
  // With no countable match the result is empty, not a list of departments at zero confidence.
  EXPECT_TRUE(svc::scoreDepartments("pd pd", inventory).empty());
}

TEST_F(Routing, AutoRouteIsSkippedWhenRoutingIsOff) {
  aiRouting(false);
  // Being switched off is an ordinary answer with a reason, not an error, even though this
  // request's text would match police.
  const json answer = core.call(router, "autoRouteRequest", {{"requestId", requestId}});
  EXPECT_EQ(answer["skipped"], true);
  EXPECT_EQ(answer["reason"], "disabled");
  EXPECT_TRUE(rows("WorkOrder").empty());
}

TEST_F(Routing, AutoRouteSendsTheConfidentAndLeavesTheRestAsSuggestionsAndUndoRecallsOnce) {
  aiRouting(true);
  // Police at 0.875 passes the 0.85 gate and gets an order; works at 0.5 becomes an open
  // suggestion. Unlike routeRequest, this call also moves the request on to routed.
  const json answer = core.call(router, "autoRouteRequest", {{"requestId", requestId}});
  EXPECT_EQ(answer["skipped"], false);
  EXPECT_DOUBLE_EQ(answer["threshold"].get<double>(), 0.85);
  ASSERT_EQ(answer["routed"].size(), 1u);
  EXPECT_EQ(answer["routed"][0]["deptId"], police);
  EXPECT_EQ(answer["routed"][0]["internalDue"], "2026-12-15");  // three business days before 2026-12-18
  ASSERT_EQ(answer["belowGate"].size(), 1u);
  EXPECT_EQ(answer["belowGate"][0]["deptId"], works);
  EXPECT_EQ(request()["status"], "routed");
  const auto routed = events("ai.auto_routed");
  ASSERT_EQ(routed.size(), 1u);
  // The answer carries the id of the audit event, which is the handle that undoAutoRoute takes.
  EXPECT_EQ(routed[0]["id"], answer["routedByEventId"]);
  const auto guesses = rows("Suggestion");
  ASSERT_EQ(guesses.size(), 1u);
  const json content = json::parse(guesses[0]["contentJson"].get<std::string>());
  EXPECT_EQ(content["deptId"], works);
  EXPECT_EQ(content["recordTypes"], json({"Road maps"}));
  EXPECT_EQ(json::parse(guesses[0]["provenanceJson"].get<std::string>())["modelId"], svc::kRouteScorerModelId);

  // asked again, nothing is doubled: police is busy and the guess is still open
  const json again = core.call(router, "autoRouteRequest", {{"requestId", requestId}});
  EXPECT_TRUE(again["routed"].empty());
  EXPECT_TRUE(again["belowGate"].empty());

  const json undo = {{"requestId", requestId}, {"routedByEventId", answer["routedByEventId"]}};
  core.call(router, "undoAutoRoute", undo);
  // Undo keeps the order's row and marks it recalled, and puts the request back to intake.
  EXPECT_EQ((*core.store.get(core.m("WorkOrder"), "tA", answer["routed"][0]["workOrderId"]))["status"], "recalled");
  EXPECT_EQ(request()["status"], "intake");
  EXPECT_EQ(refusal([&] { core.call(router, "undoAutoRoute", undo); }),
            "ConditionalCheckFailed: this automatic routing was already undone");
  // This event belongs to the same request but records a single order, so its type alone must
  // disqualify it as something to undo.
  const std::string other = events("workorder.routed")[0]["id"];
  EXPECT_EQ(refusal([&] {
              core.call(router, "undoAutoRoute", {{"requestId", requestId}, {"routedByEventId", other}});
            }),
            "event " + other + " is not an automatic routing of request " + requestId);
}

}  // namespace
}  // namespace ledgrove::svctest
