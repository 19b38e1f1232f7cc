/*
 * Drives the service's GraphQL layer from end to end: the cases seed an in-process store, run
 * documents or operations as a chosen caller, and compare the answers with exact expected data.
 * The shared fixture holds one service core, an administrator in each of two tenants and a few
 * seeded requests, and every count asserted below includes those seeds. Rows that must be awkward,
 * dated or foreign go straight into the store, while writes whose checks matter go through
 * mutations. The compact row queries answer with JSON packed in a text field, so those cases parse
 * twice: once by the runner and once here. A derived fixture judges requests on a chosen day by
 * building a second operation wing, with a fixed clock, over the same store.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <map>
#include <sstream>

#include "fixture.h"
#include "identity/admin.h"

using namespace ledgrove;
using nlohmann::json;
using svctest::Core;
using svctest::firstError;

namespace {

// Googletest builds a new instance of this fixture for each case, so a case starts with its own
// core and the three seeded requests, whatever ran before it. Changing a role or a policy inside
// one case therefore does not reach the next.
class Execution : public ::testing::Test {
 protected:
  Core core;
  // administrators: every model write these cases make is open to them
  svc::Principal alice = admin("tA", "alice");
  svc::Principal bob = admin("tB", "bob");

  // fees belong to a request of the writer's tenant: the requests these cases name
  void SetUp() override {
    // These two rows are part of the arithmetic further down: a case that adds 1200 requests to tA
    // expects 1202, and one that adds two expects four. They carry no due date, clock or name,
    // which also makes them the bare rows that show which fields are left out. Adding a seed here
    // means revisiting those counts.
    for (const char* id : {"r", "r1"}) core.store.insertRaw(core.m("Request"), "tA", {{"id", id}, {"status", "intake"}});
    // The single request of the second tenant. Several cases assert that bob's listing has exactly
    // one row with this id, which proves both that he reads his own data and that none of tA's
    // leaks in.
    core.store.insertRaw(core.m("Request"), "tB", {{"id", "rB"}, {"status", "intake"}});
  }

  // Static, because the member initialisers above call it while the fixture is still being
  // constructed. The assignment replaces whatever roles the helper gave the user, so the principal
  // ends up with the administrator role alone.
  static svc::Principal admin(const std::string& tenant, const std::string& name) {
    svc::Principal p = Core::user(tenant, name);
    p.roles = {"tenant-admin"};
    return p;
  }

  // Creates the fee through the mutation and not by a raw insert, so input checks and the write's
  // side effects, such as the audit entry the last case counts, take place. The request is picked
  // by tenant, since a fee must name a request of its writer's tenant: rB for tB, r1 for anyone
  // else.
  std::string createFee(const svc::Principal& who, int cents) {
    auto r =
        core.run(who, "mutation ($i: CreateFeeInput!) { createFee(input: $i) { id } }",
                 {{"i", {{"requestId", who.tenantId == "tB" ? "rB" : "r1"}, {"amountCents", cents}, {"status", "pending"}}}});
    // A refused create leaves null here, and turning null into a string throws, so a case stops at
    // once instead of carrying on with an empty id.
    return r["data"]["createFee"]["id"];
  }
};

TEST_F(Execution, JsonFieldsAcceptTextOrStructureAndReadAsText) {
  // The same line items are sent once as text and once as a real array under two aliases of one
  // document; both must read back as identical text. The explicit json::array matters, because the
  // library guesses between object and array from nested braces: here it yields an array holding
  // one object.
  auto r = core.run(
      alice,
      "mutation ($a: CreateFeeInput!, $b: CreateFeeInput!) {"
      " a: createFee(input: $a) { lineItemsJson } b: createFee(input: $b) { lineItemsJson } }",
      {{"a", {{"requestId", "r"}, {"amountCents", 1}, {"status", "pending"}, {"lineItemsJson", "[{\"kind\":\"labor\"}]"}}},
       {"b",
        {{"requestId", "r"}, {"amountCents", 1}, {"status", "pending"}, {"lineItemsJson", json::array({{{"kind", "labor"}}})}}}});
  ASSERT_FALSE(r.contains("errors")) << r.dump();
  EXPECT_EQ(r["data"]["a"]["lineItemsJson"], "[{\"kind\":\"labor\"}]");
  EXPECT_EQ(r["data"]["b"]["lineItemsJson"], "[{\"kind\":\"labor\"}]");
  // Third way in: a literal written inside the document. Its keys are GraphQL names without
  // quotes, so the stored text must be rebuilt as proper JSON, and [{v: 1}] reads back as
  // [{"v":1}].
  auto literal = core.run(alice,
                          "mutation { createFee(input: {requestId: \"r\", amountCents: 2, status: \"pending\", lineItemsJson: "
                          "[{v: 1}]}) { lineItemsJson } }");
  EXPECT_EQ(literal["data"]["createFee"]["lineItemsJson"], "[{\"v\":1}]");
  // Text that does not parse as JSON is refused before anything is created, and the whole data
  // member is null, not just the one field.
  auto bad = core.run(alice, "mutation ($a: CreateFeeInput!) { createFee(input: $a) { id } }",
                      {{"a", {{"requestId", "r"}, {"amountCents", 1}, {"lineItemsJson", "{not json"}}}});
  EXPECT_TRUE(bad["data"].is_null());
  EXPECT_NE(firstError(bad).find("not valid JSON"), std::string::npos);
}

TEST_F(Execution, PageTokensStartEachPageOfTheListing) {
  // With r and r1 already there, 1200 more rows make 1202, which at 500 a page is two full pages
  // and one of 202. That gives an uneven last page and exactly two continuation tokens, the two
  // things the checks below rely on.
  core.store.atomically([&] {
    for (int i = 0; i < 1200; ++i) core.store.insertRaw(core.m("Request"), "tA", {{"status", "intake"}});
  });
  const char* list = "query ($t: String) { listRequests(limit: 500, nextToken: $t) { items { id } nextToken } }";
  std::vector<std::string> inOrder;
  json token = nullptr;
  // Walks the listing the ordinary way to get the reference order. A null token asks for the first
  // page, and the walk ends when nextToken is no longer a string.
  do {
    auto page = core.run(alice, list, {{"t", token}});
    for (const auto& r : page["data"]["listRequests"]["items"]) inOrder.push_back(r["id"]);
    token = page["data"]["listRequests"]["nextToken"];
  } while (token.is_string());
  ASSERT_EQ(inOrder.size(), 1202u);

  auto answer = core.run(alice, "{ listPageTokens(model: \"Request\", pageSize: 500) }");
  ASSERT_FALSE(answer.contains("errors")) << answer.dump();
  const json tokens = json::parse(answer["data"]["listPageTokens"].get<std::string>());
  // Three pages need two tokens, since the first page is asked for with none: tokens[0] starts at
  // the 501st row and tokens[1] at the 1001st.
  ASSERT_EQ(tokens.size(), 2u);
  // each page read from its own token, in any order, gives the listing's pages
  std::vector<std::string> sideBySide;
  // The last page is read first, then the first, then the middle, and each is put in its place.
  // The 202 last ids go in, the 500 first ids go before them, and the middle 500 are inserted at
  // offset 500. The middle page must come after the first one here, because offset 500 would lie
  // beyond a vector of 202 entries.
  for (const json& start : {tokens[1], json(nullptr), tokens[0]}) {
    auto page = core.run(alice, list, {{"t", start}});
    ASSERT_FALSE(page.contains("errors")) << page.dump();
    std::vector<std::string> ids;
    for (const auto& r : page["data"]["listRequests"]["items"]) ids.push_back(r["id"]);
    sideBySide.insert(start == tokens[1] ? sideBySide.end() : sideBySide.begin() + (start.is_null() ? 0 : 500), ids.begin(),
                      ids.end());
  }
  EXPECT_EQ(sideBySide, inOrder);

  // another tenant's tokens, or another listing's, are refused as any foreign token is
  auto foreign = core.run(bob, list, {{"t", tokens[0]}});
  EXPECT_NE(firstError(foreign).find("Invalid nextToken"), std::string::npos);
  // Every request of tA in this case has status intake, so the filter selects the very same rows
  // as the plain listing. The token is still refused, which shows that it is tied to the shape of
  // the listing and not to the rows it would reach.
  auto filtered =
      core.run(alice, "query ($t: String) { listRequests(filter: {status: {eq: \"intake\"}}, nextToken: $t) { items { id } } }",
               {{"t", tokens[0]}});
  EXPECT_NE(firstError(filtered).find("Invalid nextToken"), std::string::npos);
  // a short list has one page, and no tokens
  auto few = core.run(bob, "{ listPageTokens(model: \"Request\", pageSize: 500) }");
  EXPECT_EQ(few["data"]["listPageTokens"], "[]");
  // a responder who sees only their departments' share reads their list one page after another
  svc::Principal responder = Core::user("tA", "rita");
  responder.roles = {"dept-responder"};
  responder.deptScope = {"d1"};
  // The tenant has 1202 requests, yet this caller gets an empty token list and no error. A client
  // can thus use one code path: no tokens means read page after page by nextToken.
  auto scoped = core.run(responder, "{ listPageTokens(model: \"Request\", pageSize: 500) }");
  EXPECT_EQ(scoped["data"]["listPageTokens"], "[]") << scoped.dump();
  for (const char* bad :
       {"{ listPageTokens(model: \"Membership\", pageSize: 500) }", "{ listPageTokens(model: \"Request\", pageSize: 10) }"}) {
    // Two separate refusals for a caller who is an administrator: one for the model named, one for
    // a page size as small as 10. Neither is a matter of roles.
    auto refused = core.run(alice, bad);
    EXPECT_TRUE(refused.contains("errors")) << bad;
  }
}

// The lists' compact rows: what they show of each request, and what they need of its clock,
// its work orders and its audit trail, read here as the pages used to read the full rows.
TEST_F(Execution, RequestRowsCarryWhatTheListsReadOfEachRequest) {
  // Three cycles, of which two are open with different dates and the closed one has none. The
  // expected due date is 2026-03-20, that of the later open entry in the array, so a reader that
  // stops at the first open cycle would answer 2026-03-01 and fail.
  const json state = {{"clockState", "satisfied"},
                      {"appealCycles", json::array({{{"open", true}, {"determinationDue", {{"date", "2026-03-01"}}}},
                                                    {{"open", true}, {"determinationDue", {{"date", "2026-03-20"}}}},
                                                    {{"open", false}}})},
                      {"constructiveDenial", {{"date", "2026-02-09"}}}};
  // The first response is the earliest grant or denial. The extension of 1 February is earlier but
  // is no answer, and the denial of the 10th comes first in the array but later in time, so the
  // expected date is the grant's, 2026-02-05.
  const json events = json::array({{{"type", "denial"}, {"date", "2026-02-10"}},
                                   {{"type", "extension"}, {"date", "2026-02-01"}},
                                   {{"type", "grant"}, {"date", "2026-02-05"}}});
  core.store.atomically([&] {
    // Mixes the shapes a row has to handle: an empty requester name that must vanish from the
    // answer, a flag that must stay, and clock state and events stored as JSON text that must be
    // boiled down to single fields.
    core.store.insertRaw(core.m("Request"), "tA",
                         {{"id", "full"},
                          {"displayId", "REQ-1"},
                          {"status", "closed"},
                          {"requesterName", ""},
                          {"arrivalAt", "2026-02-01T15:00:00.000Z"},
                          {"appealed", true},
                          {"clockStateJson", state.dump()},
                          {"clockEventsJson", events.dump()}});
    // Here the constructive denial is a bare true with no date. The row must still say that there
    // is one, so it carries an empty string, while the empty list of cycles yields no appeal
    // fields.
    core.store.insertRaw(core.m("Request"), "tA",
                         {{"id", "undated"},
                          {"status", "routed"},
                          {"clockStateJson", json{{"constructiveDenial", true}, {"appealCycles", json::array()}}.dump()}});
    // Department d2 has two orders on the request, and the expected list is d2, d1: each
    // department once, in the order first met.
    for (const char* dept : {"d2", "d1", "d2"})
      core.store.insertRaw(core.m("WorkOrder"), "tA", {{"requestId", "full"}, {"deptId", dept}, {"status", "routed"}});
    // An order of the other tenant that names the same request id. If the join went by request id
    // alone, dB would show up among the departments.
    core.store.insertRaw(core.m("WorkOrder"), "tB", {{"requestId", "full"}, {"deptId", "dB"}, {"status", "routed"}});
    // Writes an audit entry directly, with the new status inside the JSON payload. The row's
    // resolvedMoveAt has to be found by tenant, event type and payload together, and the calls
    // below each get one of these wrong or right.
    auto move = [&](const char* tenant, const char* type, const char* at, const char* to) {
      core.store.insertRaw(core.m("Event"), tenant,
                           {{"tenantId", tenant},
                            {"requestId", "full"},
                            {"type", type},
                            {"occurredAt", at},
                            {"payloadJson", json{{"to", to}}.dump()}});
    };
    move("tA", "request.status-moved", "2026-02-01T16:00:00.000Z", "routed");  // not a resolution
    move("tA", "request.status-moved", "2026-02-12T10:00:00.000Z", "closed");
    // Inserted after the move to closed but dated a day earlier, so it is the expected answer: the
    // earliest move into a resolved status counts, not the first one stored.
    move("tA", "request.status-moved", "2026-02-11T10:00:00.000Z", "withdrawn");
    // Goes to closed on 2 February, before any real resolution, but it is about a work order.
    // Matching on the payload without the type would wrongly pick it.
    move("tA", "workorder.transitioned", "2026-02-02T10:00:00.000Z", "closed");
    // The earliest of them all, and of the right type, but in the other tenant. It catches a trail
    // lookup that forgets the tenant.
    move("tB", "request.status-moved", "2026-01-01T10:00:00.000Z", "closed");
  });
  auto answer = core.run(alice, "{ listRequestRows(limit: 10) }");
  ASSERT_FALSE(answer.contains("errors")) << answer.dump();
  // The field answers one string that holds the whole page, so the items and the nextToken are
  // inside that text and not in the GraphQL answer itself.
  const json page = json::parse(answer["data"]["listRequestRows"].get<std::string>());
  EXPECT_TRUE(page["nextToken"].is_null());
  std::map<std::string, json> rows;
  for (const json& r : page["items"]) rows[r["id"]] = r;
  // The two rows inserted here plus r and r1. The comparisons below are on whole objects, so a
  // field that appears unasked fails the case just as a missing one does.
  ASSERT_EQ(rows.size(), 4u);
  // the last open cycle's own date when the engine put none at the top; empty fields left out
  EXPECT_EQ(rows["full"], json({{"id", "full"},
                                {"displayId", "REQ-1"},
                                {"status", "closed"},
                                {"arrivalAt", "2026-02-01T15:00:00.000Z"},
                                {"appealed", true},
                                {"clockState", "satisfied"},
                                {"appealOpen", true},
                                {"appealDue", "2026-03-20"},
                                {"constructiveDenial", "2026-02-09"},
                                {"firstResponseOn", "2026-02-05"},
                                {"deptIds", {"d2", "d1"}},
                                {"resolvedMoveAt", "2026-02-11T10:00:00.000Z"}}));
  EXPECT_EQ(rows["undated"], json({{"id", "undated"}, {"status", "routed"}, {"constructiveDenial", ""}}));
  EXPECT_EQ(rows["r"], json({{"id", "r"}, {"status", "intake"}}));

  // the engine's date at the top wins over the cycle's own
  core.store.update(core.m("Request"), "tA",
                    {{"id", "full"},
                     {"clockStateJson",
                      [&] {
                        // Starts from a copy of the same state, so the open cycle dated 2026-03-20
                        // is still there. With 2026-03-25 added at the top level, the two sources
                        // disagree and the answer shows which one is preferred.
                        json s = state;
                        s["appealDeterminationDue"] = {{"date", "2026-03-25"}};
                        return s.dump();
                      }()}},
                    nullptr);
  const json again = json::parse(core.run(alice, "{ listRequestRows(limit: 10) }")["data"]["listRequestRows"].get<std::string>());
  for (const json& r : again["items"]) {
    if (r["id"] == "full") {
      EXPECT_EQ(r["appealDue"], "2026-03-25");
    }
  }

  // another tenant reads its own rows only
  const json other = json::parse(core.run(bob, "{ listRequestRows }")["data"]["listRequestRows"].get<std::string>());
  ASSERT_EQ(other["items"].size(), 1u);
  EXPECT_EQ(other["items"][0], json({{"id", "rB"}, {"status", "intake"}}));
  // The bounds of the page size from outside: 0 and 5001 are refused, while 5000 is accepted in a
  // later case. An unreadable token is an error too and does not quietly start again from the
  // first page.
  for (const char* bad :
       {"{ listRequestRows(limit: 0) }", "{ listRequestRows(limit: 5001) }", "{ listRequestRows(nextToken: \"forged\") }"})
    EXPECT_TRUE(core.run(alice, bad).contains("errors")) << bad;
}

// Ties the compact rows to the full listing: the same order, the same tokens, the same refusals
// and the same view for a department's responder. Tokens handed out for the listing must keep
// working here, so changing the order or token format of one means changing both.
TEST_F(Execution, RequestRowsPageAsTheListingDoesAndShowAResponderTheirShare) {
  core.store.atomically([&] {
    for (int i = 0; i < 1200; ++i)
      core.store.insertRaw(core.m("Request"), "tA", {{"id", "q" + std::to_string(i)}, {"status", "intake"}});
    // Request q7 has orders for d1 and d2, and q9 for d2 alone. A responder for d1 must therefore
    // get q7 and not q9, and on q7 must see both departments.
    core.store.insertRaw(core.m("WorkOrder"), "tA", {{"id", "w1"}, {"requestId", "q7"}, {"deptId", "d1"}, {"status", "routed"}});
    core.store.insertRaw(core.m("WorkOrder"), "tA", {{"id", "w2"}, {"requestId", "q7"}, {"deptId", "d2"}, {"status", "routed"}});
    core.store.insertRaw(core.m("WorkOrder"), "tA", {{"id", "w3"}, {"requestId", "q9"}, {"deptId", "d2"}, {"status", "routed"}});
  });
  auto idsOf = [](const json& items) {
    std::vector<std::string> ids;
    for (const auto& r : items) ids.push_back(r["id"]);
    return ids;
  };
  std::vector<std::string> listed;
  json token = nullptr;
  do {
    auto page = core.run(alice, "query ($t: String) { listRequests(limit: 500, nextToken: $t) { items { id } nextToken } }",
                         {{"t", token}});
    for (const auto& id : idsOf(page["data"]["listRequests"]["items"])) listed.push_back(id);
    token = page["data"]["listRequests"]["nextToken"];
  } while (token.is_string());

  // pages started from the listing's page tokens, read in any order, give the listing's rows
  const json tokens = json::parse(
      core.run(alice, "{ listPageTokens(model: \"Request\", pageSize: 500) }")["data"]["listPageTokens"].get<std::string>());
  ASSERT_EQ(tokens.size(), 2u);
  // Fetches one page for any caller, start and size, and unpacks the text. It uses EXPECT and not
  // ASSERT because googletest's fatal assertions return from the function without a value, which a
  // lambda that returns JSON cannot do.
  auto rowsFrom = [&](const svc::Principal& who, const json& start, int limit) {
    auto answer =
        core.run(who, "query ($t: String, $n: Int) { listRequestRows(limit: $n, nextToken: $t) }", {{"t", start}, {"n", limit}});
    EXPECT_FALSE(answer.contains("errors")) << answer.dump();
    return json::parse(answer["data"]["listRequestRows"].get<std::string>());
  };
  std::vector<std::string> sideBySide;
  for (const json& start : {json(nullptr), tokens[0], tokens[1]})
    for (const auto& id : idsOf(rowsFrom(alice, start, 500)["items"])) sideBySide.push_back(id);
  EXPECT_EQ(sideBySide, listed);
  // a page's own continuation reads on where it stopped
  const json first = rowsFrom(alice, nullptr, 700);
  // After a first page of 700 rows, indexes 0 to 699, the next row must be listed[700]. The second
  // read asks for 500, so a token holds a position only and does not fix the page size.
  EXPECT_EQ(idsOf(rowsFrom(alice, first["nextToken"], 500)["items"]).front(), listed[700]);
  // another tenant's token is refused as any foreign token is
  EXPECT_NE(firstError(core.run(bob, "query ($t: String) { listRequestRows(nextToken: $t) }", {{"t", tokens[0]}}))
                .find("Invalid nextToken"),
            std::string::npos);

  // a responder reads the requests of their departments' orders, with the other departments on them
  svc::Principal responder = Core::user("tA", "rita");
  responder.roles = {"dept-responder"};
  responder.deptScope = {"d1"};
  auto plain = core.run(responder, "{ listRequests(limit: 5000) { items { id } } }");
  const json rows = rowsFrom(responder, nullptr, 5000);
  // The responder's compact rows are compared with their own full listing, so both must apply the
  // same department scope. The size check after it keeps two empty lists from passing as equal.
  EXPECT_EQ(idsOf(rows["items"]), idsOf(plain["data"]["listRequests"]["items"]));
  ASSERT_EQ(rows["items"].size(), 1u);
  EXPECT_EQ(rows["items"][0]["deptIds"], json({"d1", "d2"}));
}

// Today's rows: the requests that give it a line, with only what the lines show, paged as
// the listing is and read as far as the caller may list the requests.
TEST_F(Execution, DeskRowsAreTheOpenRequestsAndOpenAppealsAsTheCallerMayReadThem) {
  // A closed request in this state still belongs on the page, because its one cycle is open. The
  // constructive denial is there to be left out: the expected row below has no such field.
  const json openAppeal = {{"clockState", "satisfied"},
                           {"appealCycles", json::array({{{"open", true}, {"determinationDue", {{"date", "2026-03-20"}}}}})},
                           {"constructiveDenial", {{"date", "2026-02-09"}}}};
  core.store.atomically([&] {
    // Every request gets the same full set of fields, so that the comparison can show which are
    // dropped, channel and arrivalAt among them. A null state leaves the clock column out
    // altogether, which is a different input from a stored clock with nothing in it.
    auto request = [&](const char* id, const char* status, const json& state) {
      json row = {{"id", id},
                  {"displayId", std::string("D-") + id},
                  {"status", status},
                  {"requesterName", "Ann"},
                  {"channel", "email"},
                  {"arrivalAt", "2026-02-01T15:00:00.000Z"},
                  {"substantiveResponseDue", "2026-02-20"},
                  {"assignedRao", "alice"}};
      if (!state.is_null()) row["clockStateJson"] = state.dump();
      core.store.insertRaw(core.m("Request"), "tA", row);
    };
    // The five cover the choice between lines: a closed request with an open appeal stays, a
    // closed one whose appeal is over goes, a withdrawn one goes, and the routed and assembling
    // ones stay whether or not they have a clock.
    request("appealed", "closed", openAppeal);
    request("decided", "closed", {{"clockState", "satisfied"}, {"appealCycles", json::array({{{"open", false}}})}});
    request("done", "withdrawn", nullptr);
    request("routed", "routed", {{"clockState", "running"}});
    request("theirs", "assembling", nullptr);
    core.store.insertRaw(core.m("WorkOrder"), "tA", {{"requestId", "routed"}, {"deptId", "d1"}, {"status", "routed"}});
    core.store.insertRaw(core.m("WorkOrder"), "tA", {{"requestId", "theirs"}, {"deptId", "d2"}, {"status", "routed"}});
  });
  auto page = [&](const svc::Principal& who, const json& token, int limit) {
    auto answer =
        core.run(who, "query ($t: String, $n: Int) { listDeskRows(limit: $n, nextToken: $t) }", {{"t", token}, {"n", limit}});
    EXPECT_FALSE(answer.contains("errors")) << answer.dump();
    return json::parse(answer["data"]["listDeskRows"].get<std::string>());
  };
  // Follows the tokens and not the item counts: a page may come back empty and still have a token,
  // so stopping at an empty page would lose rows. The limit of 20 pages ends the loop if a token
  // never runs out.
  auto rowsOf = [&](const svc::Principal& who, int limit) {
    std::map<std::string, json> rows;
    json token = nullptr;
    int pages = 0;
    do {
      const json p = page(who, token, limit);
      for (const json& r : p["items"]) rows[r["id"]] = r;
      token = p["nextToken"];
      ++pages;
    } while (token.is_string() && pages < 20);
    return rows;
  };
  // two rows a page: a page of closed requests holds no row and still carries on
  const auto rows = rowsOf(alice, 2);
  // Seven requests are read, the five above with r and r1, and five are left after decided and
  // done drop out. The map sorts by id, so the expected list is alphabetical and says nothing of
  // the order of the pages.
  std::vector<std::string> ids;
  for (const auto& [id, row] : rows) ids.push_back(id);
  EXPECT_EQ(ids, std::vector<std::string>({"appealed", "r", "r1", "routed", "theirs"}));
  // a closed request's line is its open appeal's; none of the log's fields come along
  EXPECT_EQ(rows.at("appealed"), json({{"id", "appealed"},
                                       {"displayId", "D-appealed"},
                                       {"status", "closed"},
                                       {"requesterName", "Ann"},
                                       {"substantiveResponseDue", "2026-02-20"},
                                       {"assignedRao", "alice"},
                                       {"clockState", "satisfied"},
                                       {"appealOpen", true},
                                       {"appealDue", "2026-03-20"}}));
  EXPECT_EQ(rows.at("r"), json({{"id", "r"}, {"status", "intake"}}));

  // another tenant reads its own; a responder the requests their departments' orders are on
  const auto other = rowsOf(bob, 500);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other.begin()->first, "rB");
  svc::Principal responder = Core::user("tA", "rita");
  responder.roles = {"dept-responder"};
  responder.deptScope = {"d1"};
  // Both routed and theirs are open, and only the department on the order differs. The responder
  // for d1 gets the first and not the second, and r, which has no order at all, is not shown to
  // them either.
  const auto theirs = rowsOf(responder, 500);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs.begin()->first, "routed");

  for (const char* bad :
       {"{ listDeskRows(limit: 0) }", "{ listDeskRows(limit: 5001) }", "{ listDeskRows(nextToken: \"forged\") }"})
    EXPECT_TRUE(core.run(alice, bad).contains("errors")) << bad;
  // With two rows a page and seven requests in the tenant there must be more to read, so a token
  // is sure to exist before it is tried by the other tenant.
  const json token = page(alice, nullptr, 2)["nextToken"];
  ASSERT_TRUE(token.is_string());
  EXPECT_NE(
      firstError(core.run(bob, "query ($t: String) { listDeskRows(nextToken: $t) }", {{"t", token}})).find("Invalid nextToken"),
      std::string::npos);
}

// Every row a page-of-rows query answers as `who`, by id, read `limit` rows a page to its end.
std::map<std::string, json> pagedRows(Core& core, const svc::Principal& who, const std::string& query, int limit) {
  std::map<std::string, json> rows;
  json token = nullptr;
  // At most 20 pages are read, and what lies beyond is left out without an error. With two rows a
  // page that covers 40 requests, so a case that seeds more needs a larger limit.
  for (int pages = 0; pages < 20; ++pages) {
    // The query's name is used twice, once spliced into the document and once as the key of the
    // answer. It must therefore be a bare field name that takes limit and nextToken, with no alias
    // or further arguments.
    auto answer =
        core.run(who, "query ($t: String, $n: Int) { " + query + "(limit: $n, nextToken: $t) }", {{"t", token}, {"n", limit}});
    EXPECT_FALSE(answer.contains("errors")) << answer.dump();
    const json page = json::parse(answer["data"][query].get<std::string>());
    for (const json& r : page["items"]) rows[r["id"]] = r;
    token = page["nextToken"];
    if (!token.is_string()) break;
  }
  return rows;
}

// The triage queue's rows: the requests a router may still route, each with its work orders,
// paged as the listing is and read as far as the caller may list the requests.
TEST_F(Execution, TriageRowsAreTheRoutableRequestsWithTheirOrders) {
  core.store.atomically([&] {
    core.store.insertRaw(core.m("Request"), "tA",
                         {{"id", "sent"},
                          {"status", "routed"},
                          {"displayId", "D-sent"},
                          {"sourceText", "the logs"},
                          {"initialResponseDue", "2026-02-05"}});
    // Both are past routing. The assembling one also gets a returned order further down, to show
    // that the request's own status decides and that an order cannot bring it back.
    for (const char* status : {"assembling", "closed"})
      core.store.insertRaw(core.m("Request"), "tA", {{"id", status}, {"status", status}});
    // routed and taken up everywhere: out of the queue, unless an order was sent back
    for (const char* id : {"taken", "sentBack"}) {
      // Both requests start out the same, routed with one order in progress, and at that point
      // neither would be in the queue. The bounced order added next to sentBack is the single
      // difference, so it alone accounts for that row in the result.
      core.store.insertRaw(core.m("Request"), "tA", {{"id", id}, {"status", "routed"}});
      core.store.insertRaw(core.m("WorkOrder"), "tA", {{"requestId", id}, {"deptId", "d1"}, {"status", "in_progress"}});
    }
    core.store.insertRaw(core.m("WorkOrder"), "tA", {{"requestId", "sentBack"}, {"deptId", "d2"}, {"status", "bounced"}});
    core.store.insertRaw(core.m("WorkOrder"), "tA",
                         {{"requestId", "sent"}, {"deptId", "d1"}, {"sequence", 1}, {"status", "routed"}});
    // Carries an internal due date that the expected row does not have: the queue shows an order's
    // department, sequence and status. The order itself is finished, but it is still listed, since
    // the request stays for the sake of the other one.
    core.store.insertRaw(
        core.m("WorkOrder"), "tA",
        {{"requestId", "sent"}, {"deptId", "d2"}, {"sequence", 2}, {"status", "returned"}, {"internalDue", "2026-02-01"}});
    core.store.insertRaw(core.m("WorkOrder"), "tA", {{"requestId", "assembling"}, {"deptId", "d1"}, {"status", "returned"}});
  });
  // two rows a page: a page of requests past routing holds no row and still carries on
  const auto rows = pagedRows(core, alice, "listTriageRows", 2);
  std::vector<std::string> ids;
  for (const auto& [id, row] : rows) ids.push_back(id);
  EXPECT_EQ(ids, std::vector<std::string>({"r", "r1", "sent", "sentBack"}));
  EXPECT_EQ(rows.at("sent"), json::parse(R"({"id":"sent","status":"routed","displayId":"D-sent","sourceText":"the logs",
    "initialResponseDue":"2026-02-05","workOrders":[{"deptId":"d1","sequence":1,"status":"routed"},
    {"deptId":"d2","sequence":2,"status":"returned"}]})"));
  // The list of orders is present even when empty, unlike the request's own empty fields, which
  // are left out. A client can loop over it without a check.
  EXPECT_EQ(rows.at("r"), json({{"id", "r"}, {"status", "intake"}, {"workOrders", json::array()}}));

  // another tenant reads its own; a responder the requests their department's orders are on
  const auto other = pagedRows(core, bob, "listTriageRows", 500);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other.begin()->first, "rB");
  svc::Principal responder = Core::user("tA", "rita");
  responder.roles = {"dept-responder"};
  responder.deptScope = {"d1"};
  const auto theirs = pagedRows(core, responder, "listTriageRows", 500);
  // Four requests have an order for d1: sent, taken, sentBack and assembling. Two of them are in
  // the queue. sentBack is there because of a bounced order of d2, so the choice of rows looks at
  // orders outside the responder's own department.
  ASSERT_EQ(theirs.size(), 2u);
  EXPECT_EQ(theirs.at("sent")["workOrders"][0], json({{"deptId", "d1"}, {"sequence", 1}, {"status", "routed"}}));

  const std::string token =
      json::parse(core.run(alice, "{ listTriageRows(limit: 1) }")["data"]["listTriageRows"].get<std::string>())["nextToken"];
  EXPECT_NE(
      firstError(core.run(bob, "query ($t: String) { listTriageRows(nextToken: $t) }", {{"t", token}})).find("Invalid nextToken"),
      std::string::npos);
  EXPECT_TRUE(core.run(alice, "{ listTriageRows(limit: 5001) }").contains("errors"));
}

// The release queue's rows: the open requests with a cleared or blacked-out file or a
// package, each with those files, its orders' statuses and its packages.
TEST_F(Execution, ReleaseQueueRowsAreTheOpenRequestsWithSomethingToRelease) {
  core.store.atomically([&] {
    auto request = [&](const char* tenant, const char* id, const char* status) {
      core.store.insertRaw(
          core.m("Request"), tenant,
          {{"id", id}, {"status", status}, {"displayId", std::string("D-") + id}, {"requesterEmail", "a@x.example"}});
    };
    // An empty order id leaves the column out, so the file belongs to the request but to no work
    // order. That makes the difference for the responder at the end of the case.
    auto file = [&](const char* tenant, const char* id, const char* requestId, const char* state, const char* order = "") {
      json row = {{"id", id}, {"requestId", requestId}, {"state", state}, {"name", id}};
      if (order[0] != '\0') row["workOrderId"] = order;
      core.store.insertRaw(core.m("FileNode"), tenant, row);
    };
    request("tA", "ready", "assembling");
    request("tA", "packaged", "routed");
    request("tA", "done", "closed");
    // One file for each branch: f1 and f3 are releasable and listed, f2 is pending and left out
    // beside them, f4 is cleared but on a closed request, and f5 is the sole file of r and
    // pending, so r does not appear.
    file("tA", "f1", "ready", "cleared", "w1");
    file("tA", "f2", "ready", "pending");
    file("tA", "f3", "ready", "redacted");
    file("tA", "f4", "done", "cleared");
    file("tA", "f5", "r", "pending");
    file("tB", "fB", "rB", "cleared");
    core.store.insertRaw(core.m("WorkOrder"), "tA",
                         {{"id", "w1"}, {"requestId", "ready"}, {"deptId", "d1"}, {"status", "in_progress"}});
    // This request has no files, so the package alone puts it in the queue.
    core.store.insertRaw(core.m("ReleasePackage"), "tA",
                         {{"id", "p1"}, {"requestId", "packaged"}, {"status", "assembled"}, {"deliveredTo", "a@x.example"}});
  });
  const auto rows = pagedRows(core, alice, "listReleaseQueueRows", 2);
  std::vector<std::string> ids;
  for (const auto& [id, row] : rows) ids.push_back(id);
  EXPECT_EQ(ids, std::vector<std::string>({"packaged", "ready"}));
  EXPECT_EQ(rows.at("ready"),
            json::parse(R"({"id":"ready","displayId":"D-ready","status":"assembling","requesterEmail":"a@x.example",
    "files":[{"id":"f1","state":"cleared"},{"id":"f3","state":"redacted"}],"workOrders":[{"status":"in_progress"}],"packages":[]})"));
  EXPECT_EQ(rows.at("packaged")["packages"], json::parse(R"([{"id":"p1","status":"assembled","deliveredTo":"a@x.example"}])"));

  const auto other = pagedRows(core, bob, "listReleaseQueueRows", 500);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other.begin()->second["files"], json::parse(R"([{"id":"fB","state":"cleared"}])"));
  svc::Principal responder = Core::user("tA", "rita");
  responder.roles = {"dept-responder"};
  responder.deptScope = {"d1"};
  const auto theirs = pagedRows(core, responder, "listReleaseQueueRows", 500);
  ASSERT_EQ(theirs.size(), 1u);
  // File f1 hangs on order w1 of department d1. File f3 belongs to the same request but to no
  // order, so the responder does not get it, though the administrator did.
  EXPECT_EQ(theirs.begin()->second["files"], json::parse(R"([{"id":"f1","state":"cleared"}])"));
}

// The storage page's sums: the stored files by department, state and request, the purged
// ones apart, as far as the caller may read the files.
TEST_F(Execution, StorageUsageSumsTheFilesTheCallerMayRead) {
  core.store.atomically([&] {
    // Closed, on hold and with a display id, so its line in the sums shows each of those fields.
    // Request r has none of them, and its expected line is correspondingly shorter.
    core.store.insertRaw(
        core.m("Request"), "tA",
        {{"id", "c"}, {"status", "closed"}, {"displayId", "D-c"}, {"closedAt", "2026-01-02T00:00:00.000Z"}, {"legalHold", true}});
    core.store.insertRaw(core.m("WorkOrder"), "tA", {{"id", "w1"}, {"requestId", "r"}, {"deptId", "d1"}, {"status", "routed"}});
    core.store.insertRaw(core.m("WorkOrder"), "tA", {{"id", "w2"}, {"requestId", "c"}, {"deptId", "d2"}, {"status", "returned"}});
    auto file = [&](const char* tenant, json row) {
      row["name"] = "f";
      core.store.insertRaw(core.m("FileNode"), tenant, row);
    };
    file("tA", {{"requestId", "r"}, {"workOrderId", "w1"}, {"state", "cleared"}, {"size", 10}});
    // The hold is on the file and not on its request, so it shows up as heldBytes 5 and heldFiles
    // 1 on r's line, while still counting in the 15 bytes of the total.
    file("tA", {{"requestId", "r"}, {"workOrderId", "w1"}, {"state", "cleared"}, {"size", 5}, {"legalHold", true}});
    file("tA", {{"requestId", "c"}, {"workOrderId", "w2"}, {"state", "withheld"}, {"size", 20}});
    // Purged, so its 7 bytes go to the purged sums and nowhere else: withheld stays at 20 and
    // request c at one file. Its hold does not count either, as c's line has no held bytes.
    file("tA",
         {{"requestId", "c"}, {"state", "withheld"}, {"size", 7}, {"purgedAt", "2026-03-01T00:00:00.000Z"}, {"legalHold", true}});
    // a file of no request, order or state, with a size that cannot be: one file of 0 bytes
    file("tA", {{"size", -3}});
    file("tB", {{"requestId", "rB"}, {"state", "cleared"}, {"size", 100}});
  });
  auto usage = [&](const svc::Principal& who) {
    auto answer = core.run(who, "{ getStorageUsage }");
    EXPECT_FALSE(answer.contains("errors")) << answer.dump();
    return json::parse(answer["data"]["getStorageUsage"].get<std::string>());
  };
  // The total is 10 + 5 + 20 + 0 = 35 over four files; the one of size -3 counts as a file of no
  // bytes. Each of the three groupings adds up to the same 35 and 4, with an empty key for files
  // that lack a department, state or request.
  EXPECT_EQ(usage(alice), json::parse(R"({"totalBytes":35,"totalFiles":4,"purgedBytes":7,"purgedFiles":1,
    "byDepartment":[{"deptId":"","bytes":0,"fileCount":1},{"deptId":"d1","bytes":15,"fileCount":2},{"deptId":"d2","bytes":20,"fileCount":1}],
    "byFileState":[{"state":"","bytes":0,"fileCount":1},{"state":"cleared","bytes":15,"fileCount":2},{"state":"withheld","bytes":20,"fileCount":1}],
    "byRequest":[{"requestId":"","bytes":0,"fileCount":1},
      {"requestId":"c","displayId":"D-c","status":"closed","closedAt":"2026-01-02T00:00:00.000Z","legalHold":true,"bytes":20,"fileCount":1},
      {"requestId":"r","status":"intake","bytes":15,"fileCount":2,"heldBytes":5,"heldFiles":1}]})"));
  EXPECT_EQ(usage(bob)["totalBytes"], 100);
  // a responder sums their department's files only
  svc::Principal responder = Core::user("tA", "rita");
  responder.roles = {"dept-responder"};
  responder.deptScope = {"d1"};
  // Of the five files of the tenant two hang on an order of d1, 10 and 5 bytes, so the sums
  // themselves are scoped and not merely the list of departments.
  const json theirs = usage(responder);
  EXPECT_EQ(theirs["totalFiles"], 2);
  EXPECT_EQ(theirs["byDepartment"], json::parse(R"([{"deptId":"d1","bytes":15,"fileCount":2}])"));
}

// The compliance reports' judgement of each request, on the agency's today: an open one is
// overdue while its clock runs past its due date; a resolved one is on time unless its clock
// records a constructive denial by the day it was answered.
class ScorecardRows : public Execution {
 protected:
  // each request's row as the service judges it on `today` (noon in New York)
  std::map<std::string, json> judged(const std::string& today, const svc::Principal& who) {
    // A second operation wing over the fixture's own store and services, where the clock alone is
    // replaced. The date is read as UTC by timegm, so the result does not depend on the zone of
    // the machine. 17:00 UTC is midday or early afternoon in New York, summer time or not, so the
    // day there is the one passed in.
    svc::OperationWing dated{svc::Deps{core.store, core.model, core.objects, core.desk, core.recognition, svc::Clock{[&] {
                                         std::tm t{};
                                         std::istringstream(today + "T17:00:00") >> std::get_time(&t, "%Y-%m-%dT%H:%M:%S");
                                         return std::chrono::system_clock::from_time_t(timegm(&t));
                                       }},
                                       &core.content}};
    std::map<std::string, json> rows;
    // Calls the operation directly, past the GraphQL layer, so the answer is a JSON object and
    // needs no second parse. One page of 500 is read and its token ignored, which suits the
    // handful of requests these cases make.
    const json answer = dated.call(who, "listScorecardRows", {{"limit", 500}});
    for (const json& r : answer["items"]) rows[r["id"]] = r;
    return rows;
  }
  // Gives the ids whose flag is true, in the map's alphabetical order, so expected lists must be
  // sorted. A row without the flag counts as false, which is how the service expresses it.
  std::vector<std::string> where(const std::map<std::string, json>& rows, const char* flag) {
    std::vector<std::string> ids;
    for (const auto& [id, row] : rows)
      if (row.value(flag, false)) ids.push_back(id);
    return ids;
  }
  // Takes the row by value so that the id can be added to it. The tenant is fixed to tA, which is
  // why bob's view in these cases holds the seeded rB alone.
  void request(const std::string& id, json row) {
    row["id"] = id;
    core.store.insertRaw(core.m("Request"), "tA", row);
  }
  static std::string denial(const std::string& date) {
    return json{{"clockState", "satisfied"}, {"constructiveDenial", {{"occurs", true}, {"date", date}, {"rule", "R-501"}}}}
        .dump();
  }
  static std::string events(std::initializer_list<std::pair<const char*, const char*>> list) {
    json out = json::array();
    for (const auto& [type, date] : list) out.push_back({{"type", type}, {"date", date}});
    return out.dump();
  }
};

TEST_F(ScorecardRows, AnOpenRequestIsOverdueOnlyWhileItsClockRunsPastItsDueDate) {
  core.store.atomically([&] {
    // The due date, 20 February, lies ten days before the day of judgement, 2 March. The first
    // three requests differ only in their clock state, so any difference in the verdict comes from
    // the clock.
    const json past = {{"status", "responded"}, {"substantiveResponseDue", "2026-02-20"}};
    auto withClock = [&](const char* state) {
      json row = past;
      row["clockStateJson"] = json{{"clockState", state}}.dump();
      return row;
    };
    request("running", withClock("running"));
    request("answered", withClock("satisfied"));
    request("withdrawn-clock", withClock("terminal-withdrawn"));
    // Without any clock state the request is judged by its date alone and counts as overdue, just
    // as with a running clock.
    request("no-clock", past);
    // the first reply's date when no substantive one is set
    request("initial", {{"status", "intake"}, {"arrivalAt", "2026-01-31T15:00:00Z"}, {"initialResponseDue", "2026-02-06"}});
    // The initial date of 1 February has passed, but a substantive date is set and is the one that
    // counts. It lies in December, so the request is not overdue.
    request("later", {{"status", "responded"}, {"substantiveResponseDue", "2026-12-01"}, {"initialResponseDue", "2026-02-01"}});
    // Due on the very day of judgement. It is missing from the expected list, so a request becomes
    // overdue on the day after its due date.
    request("due-today", {{"status", "routed"}, {"substantiveResponseDue", "2026-03-02"}});
  });
  const auto rows = judged("2026-03-02", alice);
  EXPECT_EQ(where(rows, "overdue"), std::vector<std::string>({"initial", "no-clock", "running"}));
  // The row carries the verdict and not the due date it was reached from, so a client cannot and
  // need not work it out again.
  EXPECT_EQ(rows.at("initial"),
            json({{"id", "initial"}, {"status", "intake"}, {"arrivalAt", "2026-01-31T15:00:00Z"}, {"overdue", true}}));
  EXPECT_TRUE(where(rows, "onTime").empty());
}

TEST_F(ScorecardRows, AResolvedRequestIsMeasuredAgainstItsAnswerNotAgainstToday) {
  core.store.atomically([&] {
    // dated against the first grant or denial
    request(
        "late",
        {{"status", "closed"}, {"clockStateJson", denial("2026-02-20")}, {"clockEventsJson", events({{"grant", "2026-02-25"}})}});
    // The answer of 25 February comes before the denial date of 20 March, so it is on time. The
    // request above has the same answer with a denial date of 20 February, and is late by five
    // days.
    request(
        "answered-first",
        {{"status", "closed"}, {"clockStateJson", denial("2026-03-20")}, {"clockEventsJson", events({{"grant", "2026-02-25"}})}});
    // The answer falls on the very date of the constructive denial, and that is late: the
    // comparison includes the day itself. The acknowledgment of 1 February is well before it but
    // does not count as an answer, or the request would be on time.
    request("answered-that-day", {{"status", "closed"},
                                  {"clockStateJson", denial("2026-02-20")},
                                  {"clockEventsJson", events({{"acknowledgment", "2026-02-01"}, {"denial", "2026-02-20"}})}});
    request("no-denial", {{"status", "withdrawn"}, {"clockStateJson", json{{"constructiveDenial", nullptr}}.dump()}});
    // A denial that is said to occur but has no date cannot be shown to come after the answer, so
    // the request is not on time. Compare the null denial above, which means there is none.
    request("undated-denial",
            {{"status", "closed"}, {"clockStateJson", json{{"constructiveDenial", {{"occurs", true}}}}.dump()}});
    // Clock text that does not parse records no denial, so the request counts as on time and the
    // page of rows still comes back.
    request("unreadable", {{"status", "closed"}, {"clockStateJson", "not json"}});
    // no reply recorded: dated by the record of its resolution, in the agency's zone
    const std::string arrived = denial("2026-02-09");
    request("deflected", {{"status", "deflected"}, {"clockStateJson", arrived}});
    // The move to deflected on 2 February is the sole date of this resolution. It comes before the
    // denial date of the 9th, so the request is on time on whatever day it is judged.
    core.store.insertRaw(core.m("Event"), "tA",
                         {{"tenantId", "tA"},
                          {"requestId", "deflected"},
                          {"type", "request.status-moved"},
                          {"occurredAt", "2026-02-02T14:00:00.000Z"},
                          {"payloadJson", json{{"to", "deflected"}}.dump()}});
    // Resolved on 12 February with no reply recorded, three days after the denial date, so
    // closedAt makes it late.
    request("closed-late", {{"status", "closed"}, {"clockStateJson", arrived}, {"closedAt", "2026-02-12T20:00:00Z"}});
    // Read as UTC this would be 9 February, the denial date itself, and so late. In the agency's
    // zone it is still the evening before, and the request is on time.
    request("closed-at-night",
            {{"status", "closed"}, {"clockStateJson", arrived}, {"closedAt", "2026-02-09T03:00:00Z"}});  // 8 February in New York
    // The recorded grant of 3 February takes precedence over closedAt. Closing the file at the end
    // of March must not turn an answer given in time into a late one.
    request("answered", {{"status", "closed"},
                         {"clockStateJson", arrived},
                         {"clockEventsJson", events({{"grant", "2026-02-03"}})},
                         {"closedAt", "2026-03-30T12:00:00Z"}});
    // Nothing dates this resolution: no reply, no closing time and no audit entry. The day of
    // judgement stands in, so its verdict changes as time passes.
    request("unrecorded", {{"status", "deflected"}, {"clockStateJson", arrived}});
  });
  const std::vector<std::string> always = {"answered",  "answered-first", "closed-at-night",
                                           "deflected", "no-denial",      "unreadable"};
  // the week of the deflection and a month on: only the one the record cannot date is measured against today
  auto withUnrecorded = always;
  // On 5 February the denial date of the 9th still lies ahead, so this one joins the list; on 5
  // March and 5 April it has passed and the request drops out. The sort puts the list in the order
  // that the helper returns.
  withUnrecorded.push_back("unrecorded");
  std::sort(withUnrecorded.begin(), withUnrecorded.end());
  EXPECT_EQ(where(judged("2026-02-05", alice), "onTime"), withUnrecorded);
  EXPECT_EQ(where(judged("2026-03-05", alice), "onTime"), always);
  EXPECT_EQ(where(judged("2026-04-05", alice), "onTime"), always);
  // nothing resolved is overdue, and another tenant's requests are not judged for this one
  EXPECT_TRUE(where(judged("2026-04-05", alice), "overdue").empty());
  const auto theirs = judged("2026-04-05", bob);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs.begin()->first, "rB");
}

TEST_F(ScorecardRows, AResponderHasTheRequestsTheirListingShows) {
  core.store.atomically([&] {
    request("ours", {{"status", "routed"}, {"substantiveResponseDue", "2026-02-20"}});
    // Identical to the request above except for the department of its order. It would be overdue
    // as well, so its absence from the rows is a matter of scope and not of judgement.
    request("elsewhere", {{"status", "routed"}, {"substantiveResponseDue", "2026-02-20"}});
    core.store.insertRaw(core.m("WorkOrder"), "tA", {{"requestId", "ours"}, {"deptId", "d1"}, {"status", "routed"}});
    core.store.insertRaw(core.m("WorkOrder"), "tA", {{"requestId", "elsewhere"}, {"deptId", "d2"}, {"status", "routed"}});
  });
  svc::Principal responder = Core::user("tA", "rita");
  responder.roles = {"dept-responder"};
  responder.deptScope = {"d1"};
  const auto rows = judged("2026-03-02", responder);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.begin()->second, json({{"id", "ours"}, {"status", "routed"}, {"overdue", true}}));
}

TEST_F(Execution, OpenWorkIsCountedPerDepartmentAsTheCallerMayReadIt) {
  core.store.atomically([&] {
    // All orders name request r in their own tenant, so the responder of one department has a
    // reason to see the orders of the others. An empty due date leaves the column out.
    auto order = [&](const char* tenant, const char* dept, const char* status, const char* due) {
      json row = {{"requestId", "r"}, {"deptId", dept}, {"status", status}};
      if (due[0] != '\0') row["internalDue"] = due;
      core.store.insertRaw(core.m("WorkOrder"), tenant, row);
    };
    order("tA", "d1", "returned", "2026-01-01");  // done: not open work
    order("tA", "d2", "in_progress", "2026-11-20");
    order("tA", "d2", "routed", "2026-11-05");
    order("tA", "d2", "acknowledged", "");
    order("tA", "d3", "routed", "");
    // Sent back, so not open work either. Together with the returned order above it leaves d1 with
    // nothing open, and the department then has no line at all, not one with a count of 0.
    order("tA", "d1", "bounced", "2026-01-02");
    order("tB", "d2", "routed", "2020-01-01");
  });
  auto lines = [&](const svc::Principal& who) {
    auto answer = core.run(who, "{ listOpenWorkByDepartment }");
    EXPECT_FALSE(answer.contains("errors")) << answer.dump();
    return json::parse(answer["data"]["listOpenWorkByDepartment"].get<std::string>());
  };
  // For d2 three orders are open, and the earliest of the two dates they have is 5 November; the
  // order without a date is counted but does not make the date empty. The order of 2020 belongs to
  // tB and affects neither number.
  EXPECT_EQ(
      lines(alice),
      json::parse(R"([{"deptId":"d2","openCount":3,"earliest":"2026-11-05"},{"deptId":"d3","openCount":1,"earliest":""}])"));
  EXPECT_EQ(lines(bob), json::parse(R"([{"deptId":"d2","openCount":1,"earliest":"2020-01-01"}])"));
  svc::Principal responder = Core::user("tA", "rita");
  responder.roles = {"dept-responder"};
  responder.deptScope = {"d3"};
  // the other departments' orders on their requests show their department and status, not their dates
  EXPECT_EQ(lines(responder),
            json::parse(R"([{"deptId":"d2","openCount":3,"earliest":""},{"deptId":"d3","openCount":1,"earliest":""}])"));
}

TEST_F(Execution, PageTokensOfAFilteredListingStartItsPages) {
  core.store.atomically([&] {
    // Every third row is closed, 600 of 1800, which leaves 1200 and, with r and r1, 1202. Closed
    // rows lie between the others throughout, so a token worked out by counting unfiltered rows
    // would start a page in the wrong place.
    for (int i = 0; i < 1800; ++i) core.store.insertRaw(core.m("Request"), "tA", {{"status", i % 3 == 0 ? "closed" : "intake"}});
  });
  const json filter = {{"and", json::array({{{"status", {{"ne", "closed"}}}}, {{"status", {{"ne", nullptr}}}}})}};
  const char* list =
      "query ($f: ModelRequestFilterInput, $t: String) { listRequests(filter: $f, limit: 500, nextToken: $t) { items { id } "
      "nextToken } }";
  std::vector<std::string> inOrder;
  json token = nullptr;
  do {
    auto page = core.run(alice, list, {{"f", filter}, {"t", token}});
    ASSERT_FALSE(page.contains("errors")) << page.dump();
    for (const auto& r : page["data"]["listRequests"]["items"]) inOrder.push_back(r["id"]);
    token = page["data"]["listRequests"]["nextToken"];
  } while (token.is_string());
  // Any count from 1200 up to 1499 takes three pages of 500, so this range is enough to make the
  // two tokens expected below the right number.
  ASSERT_TRUE(inOrder.size() >= 1200u && inOrder.size() < 1500u) << inOrder.size();

  // The listing takes the filter as a structured variable, this query as JSON text. The tokens are
  // accepted by the listing all the same, so both forms must come down to the same filter.
  auto answer = core.run(alice, "query ($f: AWSJSON) { listPageTokens(model: \"Request\", pageSize: 500, filterJson: $f) }",
                         {{"f", filter.dump()}});
  ASSERT_FALSE(answer.contains("errors")) << answer.dump();
  const json tokens = json::parse(answer["data"]["listPageTokens"].get<std::string>());
  ASSERT_EQ(tokens.size(), 2u);
  // the pages from the tokens, the first page before them, give the filtered listing
  std::vector<std::string> sideBySide;
  for (const json& start : {json(nullptr), tokens[0], tokens[1]}) {
    auto page = core.run(alice, list, {{"f", filter}, {"t", start}});
    ASSERT_FALSE(page.contains("errors")) << page.dump();
    for (const auto& r : page["data"]["listRequests"]["items"]) sideBySide.push_back(r["id"]);
  }
  EXPECT_EQ(sideBySide, inOrder);
  // they continue only the listing with that filter
  auto plain = core.run(alice, "query ($t: String) { listRequests(nextToken: $t) { items { id } } }", {{"t", tokens[0]}});
  EXPECT_NE(firstError(plain).find("Invalid nextToken"), std::string::npos);
  // Builds 201 distinct terms, each valid by itself, so that the refusal is due to their number.
  // The text is kept in a named variable because the loop below holds a plain pointer into it.
  json tooMany = json::array();
  for (int i = 0; i < 201; ++i) tooMany.push_back({{"status", {{"ne", "x" + std::to_string(i)}}}});
  const std::string tooManyTerms = json{{"and", tooMany}}.dump();
  for (const char* bad : {"[1]", "{\"nope\": {\"eq\": 1}}", "{not json", tooManyTerms.c_str()}) {
    auto refused = core.run(alice, "query ($f: AWSJSON) { listPageTokens(model: \"Request\", pageSize: 500, filterJson: $f) }",
                            {{"f", bad}});
    EXPECT_TRUE(refused.contains("errors")) << bad;
  }
}

TEST_F(Execution, BadInputChangesNothing) {
  const char* q = "mutation ($i: CreateFeeInput!) { createFee(input: $i) { id } }";
  // Four ways to be wrong: text where a number belongs, a field that the input does not have, a
  // missing request id, and 4294967296. The last is 2 to the power 32 and does not fit a GraphQL
  // Int; cut down to 32 bits it would become a harmless-looking 0.
  for (json vars : {json{{"i", {{"requestId", "r"}, {"amountCents", "ten"}}}},
                    json{{"i", {{"requestId", "r"}, {"amountCents", 1}, {"nope", 1}}}}, json{{"i", {{"amountCents", 1}}}},
                    json{{"i", {{"requestId", "r"}, {"amountCents", 4294967296LL}}}}}) {
    auto r = core.run(alice, q, vars);
    EXPECT_TRUE(r["data"].is_null()) << vars.dump();
    EXPECT_EQ(r["errors"][0]["errorType"], "ValidationError");
  }
  // An error in the answer does not prove that nothing was written, so the listing is read back
  // and must be empty.
  auto list = core.run(alice, "{ listFees { items { id } } }");
  EXPECT_TRUE(list["data"]["listFees"]["items"].empty());
}

TEST_F(Execution, TenantIsolationByEveryOperation) {
  std::string theirs = createFee(bob, 900);
  createFee(alice, 100);
  // A foreign id gives null without an error, and the update below says not found. Neither tells
  // the caller that the record exists in another tenant.
  auto get = core.run(alice, "query ($id: ID!) { getFee(id: $id) { id } }", {{"id", theirs}});
  EXPECT_TRUE(get["data"]["getFee"].is_null());
  // The one fee of 900 belongs to tB, so any hit here would have to come from the other tenant.
  // Alice's own fee is 100 and does not match.
  auto list = core.run(alice, "{ listFees(filter: {amountCents: {eq: 900}}) { items { id } } }");
  EXPECT_TRUE(list["data"]["listFees"]["items"].empty());
  auto update = core.run(alice, "mutation ($id: ID!) { updateFee(input: {id: $id, status: \"paid\"}) { id } }", {{"id", theirs}});
  EXPECT_NE(firstError(update).find("not found"), std::string::npos);
  auto forged = core.run(
      alice, "mutation { createFee(input: {requestId: \"r\", amountCents: 1, status: \"pending\", tenantId: \"tB\"}) { id } }");
  EXPECT_NE(firstError(forged).find("Not Authorized"), std::string::npos);
  auto byTenant = core.run(alice, "{ listFeesByTenant(tenantId: \"tB\") { items { id } } }");
  EXPECT_NE(firstError(byTenant).find("Not Authorized"), std::string::npos);
  auto mine = core.run(alice, "{ listFeesByTenant(tenantId: \"tA\") { items { amountCents } } }");
  EXPECT_EQ(mine["data"]["listFeesByTenant"]["items"].size(), 1u);
  // Read back by its owner, the fee still has its amount, after the refused attempts above.
  auto check = core.run(bob, "query ($id: ID!) { getFee(id: $id) { amountCents } }", {{"id", theirs}});
  EXPECT_EQ(check["data"]["getFee"]["amountCents"], 900);
}

TEST_F(Execution, NextTokenOnlyContinuesItsOwnQueryAndTenant) {
  // Both tenants get three fees with the same amounts, so the token would have something to
  // continue in either. With a limit of 2 the first page leaves one row over, which the second
  // page must give.
  for (int i = 0; i < 3; ++i) createFee(alice, i);
  for (int i = 0; i < 3; ++i) createFee(bob, i);
  auto first = core.run(alice, "{ listFees(limit: 2) { items { id } nextToken } }");
  std::string token = first["data"]["listFees"]["nextToken"];
  auto next =
      core.run(alice, "query ($t: String) { listFees(limit: 2, nextToken: $t) { items { id } nextToken } }", {{"t", token}});
  EXPECT_EQ(next["data"]["listFees"]["items"].size(), 1u);
  auto replayed = core.run(bob, "query ($t: String) { listFees(limit: 2, nextToken: $t) { items { id } } }", {{"t", token}});
  EXPECT_NE(firstError(replayed).find("Invalid nextToken"), std::string::npos);
  // The filter lets through every one of alice's fees, as their amounts are 0, 1 and 2. The token
  // is refused nonetheless, because the query differs from the one that issued it.
  auto otherQuery = core.run(
      alice, "query ($t: String) { listFees(filter: {amountCents: {ge: 0}}, nextToken: $t) { items { id } } }", {{"t", token}});
  EXPECT_NE(firstError(otherQuery).find("Invalid nextToken"), std::string::npos);
}

TEST_F(Execution, ApiKeyReachesOnlyPublicOperations) {
  // A caller with no user, tenant or roles set here; its kind alone decides what it may reach. The
  // check works in both directions, since the staff member at the end is refused the public
  // operation.
  svc::Principal key;
  key.kind = svc::Principal::Kind::ApiKey;
  auto model = core.run(key, "{ listTenants { items { id } } }");
  EXPECT_NE(firstError(model).find("Not Authorized to access listTenants on type Query"), std::string::npos);
  auto staffOp = core.run(key, "mutation { allocateDisplayId(year: \"2025\") }");
  EXPECT_NE(firstError(staffOp).find("Not Authorized"), std::string::npos);
  auto guest = core.run(key, "mutation { magicLinkGuest(op: \"getAppeal\") }");
  // the key reaches the outside reviewer's door, which refuses a call without a session
  EXPECT_EQ(firstError(guest), "this review session is not valid or has ended");
  auto publicAsStaff = core.run(alice, "query { getPublicLibrary }");
  EXPECT_NE(firstError(publicAsStaff).find("Not Authorized"), std::string::npos);
}

TEST_F(Execution, RolesGateOperationsWhenAPolicySaysSo) {
  // The administrator role is not in this list, and alice is refused: a policy with roles is taken
  // literally and being an administrator does not override it.
  core.policy.set("allocateDisplayId", {false, true, {"rao", "intake-clerk"}});
  auto refused = core.run(alice, "mutation { allocateDisplayId(year: \"2025\") }");
  EXPECT_NE(firstError(refused).find("Not Authorized"), std::string::npos);
  alice.roles.insert("intake-clerk");
  // The fields of a mutation run one after the other, so the two aliases get 1 and 2. That the
  // first number is still 1 also shows that the refused call above used none up.
  auto allowed = core.run(alice, "mutation { a: allocateDisplayId(year: \"2025\") b: allocateDisplayId(year: \"2025\") }");
  EXPECT_EQ(allowed["data"]["a"], 1);
  EXPECT_EQ(allowed["data"]["b"], 2);
}

TEST_F(Execution, IndexQueryTakesSortKeyConditionAndDirection) {
  // Of these four days, the 5th and the 9th lie between 2 and 10 March. The descending order must
  // return the 9th first, the reverse of the order in which they are inserted.
  for (const char* day : {"2025-03-01", "2025-03-05", "2025-03-09", "2025-03-12"})
    core.store.insertRaw(
        core.m("Event"), "tA",
        {{"type", "clock.event-recorded"}, {"requestId", "r1"}, {"occurredAt", std::string(day) + "T12:00:00.000Z"}});
  // Its date lies inside the range, but it belongs to another request. It would be a third item if
  // the sort key condition were applied without the index key.
  core.store.insertRaw(core.m("Event"), "tA", {{"type", "x"}, {"requestId", "r2"}, {"occurredAt", "2025-03-06T00:00:00Z"}});
  auto res = core.run(alice,
                      "query ($k: ModelStringKeyConditionInput) { listEventsByRequest(requestId: \"r1\", occurredAt: $k,"
                      " sortDirection: DESC) { items { occurredAt } } }",
                      {{"k", {{"between", {"2025-03-02", "2025-03-10"}}}}});
  ASSERT_FALSE(res.contains("errors")) << res.dump();
  const auto& items = res["data"]["listEventsByRequest"]["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["occurredAt"], "2025-03-09T12:00:00.000Z");
  EXPECT_EQ(items[1]["occurredAt"], "2025-03-05T12:00:00.000Z");
}

TEST_F(Execution, RelationsFollowKeysWithinTheTenant) {
  const auto& req = core.m("Request");
  json r = core.store.insertRaw(req, "tA", {{"status", "intake"}});
  const std::string id = r["id"];
  // Three orders read two at a time leave one for the second page. The fourth order, stored for tB
  // under the same request id, would make that two if the relation followed the key without the
  // tenant.
  for (int i = 0; i < 3; ++i) core.store.insertRaw(core.m("WorkOrder"), "tA", {{"requestId", id}, {"sequence", i}});
  core.store.insertRaw(core.m("WorkOrder"), "tB", {{"requestId", id}, {"sequence", 9}});
  json appeal = core.store.insertRaw(core.m("Appeal"), "tA", {{"requestId", id}, {"receivedAt", "2025-01-01"}});
  // Linked to the appeal and not to the request, so reading it from the request takes two steps:
  // first to the appeals, then from the appeal to its session.
  core.store.insertRaw(core.m("MagicLinkSession"), "tA", {{"appealId", appeal["id"]}, {"status", "issued"}});
  auto res =
      core.run(alice,
               "query ($id: ID!) { getRequest(id: $id) { workOrders(limit: 2) { items { sequence request { status } } nextToken }"
               " appeals { items { magicLink { status } } } } }",
               {{"id", id}});
  ASSERT_FALSE(res.contains("errors")) << res.dump();
  const auto& wo = res["data"]["getRequest"]["workOrders"];
  EXPECT_EQ(wo["items"].size(), 2u);
  EXPECT_EQ(wo["items"][0]["request"]["status"], "intake");
  ASSERT_TRUE(wo["nextToken"].is_string());
  EXPECT_EQ(res["data"]["getRequest"]["appeals"]["items"][0]["magicLink"]["status"], "issued");
  // The token of a nested list is used again at the same nested place, under the same request. It
  // was issued for that relation and not for a listing of all work orders.
  auto rest = core.run(
      alice,
      "query ($id: ID!, $t: String) { getRequest(id: $id) { workOrders(limit: 2, nextToken: $t) { items { sequence } } } }",
      {{"id", id}, {"t", wo["nextToken"]}});
  EXPECT_EQ(rest["data"]["getRequest"]["workOrders"]["items"].size(), 1u);
}

TEST_F(Execution, NonNullViolationNullsTheNearestNullableItem) {
  // a stored Fee without its required amount cannot be answered as a Fee
  core.store.insertRaw(core.m("Fee"), "tA", {{"requestId", "r"}});
  auto res = core.run(alice, "{ listFees { items { amountCents } nextToken } }");
  // The missing amount cannot be null, so the null moves up to the nearest place that allows it,
  // the item in the list. The list itself survives, and the path in the error still names the
  // field that failed, with the index 0.
  EXPECT_EQ(res["data"]["listFees"]["items"], json::array({nullptr}));
  EXPECT_NE(firstError(res).find("Cannot return null for non-nullable type"), std::string::npos);
  EXPECT_EQ(res["errors"][0]["path"], json::array({"listFees", "items", 0, "amountCents"}));
}

TEST_F(Execution, TheAnswerIsWrittenAsTheSerialiserWouldWriteItsTree) {
  // quotes, escapes, control characters, text beyond ASCII and bytes that are not UTF-8,
  // a JSON field, a failed non-null field among good rows, and an error beside the data
  core.store.insertRaw(core.m("Fee"), "tA",
                       {{"requestId", "r"},
                        {"amountCents", 5},
                        {"status", "pending"},
                        {"note", "say \"hi\"\\ \b\f\n\r\t\x01\x1f\x7f caf\xc3\xa9 \xe2\x82\xac"},
                        {"lineItemsJson", "[{\"k\":\"\u00e9\"}]"}});
  core.store.insertRaw(core.m("Fee"), "tA",
                       {{"requestId", "r"}, {"amountCents", 6}, {"status", "pending"}, {"note", "bad \xff\xfe byte"}});
  // The amount is required and missing, so this row becomes null among the good ones and an error
  // is written beside the data. The writer has to handle a failure in the middle of a list it has
  // already begun.
  core.store.insertRaw(core.m("Fee"), "tA", {{"requestId", "r"}});
  gql::Services services{core.store, core.ops, core.policy, core.paging};
  const gql::GraphQLRequest req{
      "{ listFees { items { amountCents note lineItemsJson __typename } nextToken } getFee(id: \"none\") { id } }",
      json::object(), ""};
  const std::string text = gql::executeText(core.schema, services, alice, req);
  // The ordered type keeps the keys in the order they were written; the plain one would sort them
  // and the comparison of texts would fail. Parsing also rejects bytes that are not valid UTF-8,
  // so the writer must have replaced them already.
  const auto tree = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(text, tree.dump(-1, ' ', false, json::error_handler_t::replace));
  ASSERT_EQ(tree["data"]["listFees"]["items"].size(), 3u);
  EXPECT_TRUE(tree.contains("errors"));
}

// A page whose items ask only for stored scalars is written straight from the store's columns;
// with a related record asked beside them, the same rows go the way every other field goes.
// Both give the same text, and the streamed one continues where its token says.
TEST_F(Execution, AStreamedPageReadsAsThePlainOne) {
  core.store.insertRaw(core.m("Request"), "tA",
                       {{"displayId", "say \"hi\"\\ \b\f\n\r\t\x01\x1f\x7f caf\xc3\xa9 \xe2\x82\xac"},
                        {"appealed", true},
                        {"clockVersion", 3},
                        {"clockStateJson", "{\"k\":[1,\"\u00e9\"]}"}});
  // The fourth request of the tenant, so with a limit of 3 it falls on the second page. There the
  // streamed token is tested together with a text that needs bytes replaced.
  core.store.insertRaw(core.m("Request"), "tA", {{"displayId", "bad \xff\xfe byte"}, {"appealed", false}, {"clockVersion", -7}});
  gql::Services services{core.store, core.ops, core.policy, core.paging};
  const std::string items = "id status displayId appealed clockVersion clockStateJson legalHold __typename";
  // One document asks for the same page twice under two aliases. The second selection differs by a
  // single related record, which is enough to take it off the short path, so the two can be
  // compared within one answer.
  const std::string query = "query ($t: String) { streamed: listRequests(limit: 3, nextToken: $t) { __typename items { " + items +
                            " } nextToken } plain: listRequests(limit: 3, nextToken: $t) { __typename items { " + items +
                            " requester { id } } nextToken } }";
  const std::string text = gql::executeText(core.schema, services, alice, {query, json::object(), ""});
  auto tree = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(text, tree.dump(-1, ' ', false, json::error_handler_t::replace));
  ASSERT_FALSE(tree.contains("errors")) << text;
  auto& plain = tree["data"]["plain"];
  // The related record was asked for merely to change the path. Once it is taken out, the items
  // must be equal, including the order of their keys.
  for (auto& item : plain["items"]) item.erase("requester");
  auto& streamed = tree["data"]["streamed"];
  ASSERT_EQ(streamed["items"].size(), 3u);
  EXPECT_EQ(streamed["items"], plain["items"]);
  EXPECT_EQ(streamed["__typename"], "ModelRequestConnection");
  EXPECT_EQ(streamed["items"][2]["clockStateJson"], "{\"k\":[1,\"\u00e9\"]}");
  EXPECT_EQ(streamed["items"][2]["appealed"], true);
  EXPECT_TRUE(streamed["items"][2]["legalHold"].is_null());
  ASSERT_TRUE(streamed["nextToken"].is_string());
  const auto rest = core.run(
      alice,
      "query ($t: String) { listRequests(limit: 3, nextToken: $t) { items { displayId appealed clockVersion } nextToken } }",
      {{"t", streamed["nextToken"]}});
  ASSERT_EQ(rest["data"]["listRequests"]["items"].size(), 1u);
  // Each of the two invalid bytes becomes its own replacement character, three bytes in UTF-8, so
  // there are two in a row here. The negative number and the false flag check that neither is
  // taken for a missing value.
  EXPECT_EQ(rest["data"]["listRequests"]["items"][0].dump(-1, ' ', false, json::error_handler_t::replace),
            "{\"displayId\":\"bad \xef\xbf\xbd\xef\xbf\xbd byte\",\"appealed\":false,\"clockVersion\":-7}");
  EXPECT_TRUE(rest["data"]["listRequests"]["nextToken"].is_null());
}

// A document checked once is answered from then on without parsing it again: what varies
// between requests (variables, the operation named, the caller, the limits) is applied anew
// each time, and a document refused is refused again, never kept.
TEST_F(Execution, AKeptDocumentAnswersEachRequestAsAFreshOneWould) {
  createFee(alice, 5);
  createFee(alice, 6);
  createFee(bob, 5);
  // Room for two documents, so that the third text in this case already pushes one out and
  // eviction is exercised along with reuse.
  gql::DocumentCache cache(2);
  gql::Services services{core.store, core.ops, core.policy, core.paging, &cache};
  // Each call builds a new request around the same services and so around the same cache. Whatever
  // differs between two answers must come from the arguments and not from a fresh parse.
  auto run = [&](const svc::Principal& who, const std::string& query, json vars, std::string operation = "",
                 const gql::ExecutionLimits& limits = {}) {
    return gql::execute(core.schema, services, who, {query, std::move(vars), std::move(operation)}, limits);
  };
  const std::string byAmount = "query ($n: Int) { listFees(filter: {amountCents: {eq: $n}}) { items { amountCents } } }";
  auto cents = [](const nlohmann::ordered_json& r) {
    std::vector<int> out;
    for (const auto& i : r["data"]["listFees"]["items"]) out.push_back(i["amountCents"]);
    return out;
  };
  EXPECT_EQ(cents(run(alice, byAmount, {{"n", 5}})), std::vector<int>{5});
  EXPECT_EQ(cents(run(alice, byAmount, {{"n", 6}})), std::vector<int>{6});
  EXPECT_EQ(cents(run(bob, byAmount, {{"n", 6}})), std::vector<int>{});
  EXPECT_EQ(cents(run(bob, byAmount, {{"n", 5}})), std::vector<int>{5});
  EXPECT_NE(firstError(run(alice, byAmount, {{"n", "five"}})).find("Variable 'n' has an invalid value"), std::string::npos);
  // Five calls with different values and callers, one of them refused for its variable, have left
  // one entry. Documents are kept by their text, and neither the variables nor the caller belongs
  // to the key.
  EXPECT_EQ(cache.size(), 1u);

  // @include follows the variable of each request, not the first one's
  const std::string shown = "query ($s: Boolean!) { listFees(limit: 1) { items { amountCents status @include(if: $s) } } }";
  // The same text is run with true and then with false. If the decision on the directive were
  // stored with the document, the second answer would still contain the status.
  EXPECT_TRUE(run(alice, shown, {{"s", true}})["data"]["listFees"]["items"][0].contains("status"));
  EXPECT_FALSE(run(alice, shown, {{"s", false}})["data"]["listFees"]["items"][0].contains("status"));

  // two operations in one text: each request runs the one it names
  const std::string two = "query A { a: listFees { nextToken } } query B { b: listFees { nextToken } }";
  EXPECT_TRUE(run(alice, two, json::object(), "A")["data"].contains("a"));
  EXPECT_TRUE(run(alice, two, json::object(), "B")["data"].contains("b"));
  EXPECT_EQ(firstError(run(alice, two, json::object())), "Must provide operation name if query contains multiple operations");
  EXPECT_LE(cache.size(), 2u);  // three texts so far, the least recently used gone

  // a document kept under looser limits is checked again under tighter ones, and refused
  const std::string deep = "{ listWorkOrders { items { request { id } } } }";
  EXPECT_FALSE(run(alice, deep, json::object()).contains("errors"));
  gql::ExecutionLimits shallow;
  // The document nests deeper than two levels. It is already in the cache from the run just
  // before, so the refusal shows that a cached document is not exempt from the limits of the
  // current request.
  shallow.validation.maxSelectionDepth = 2;
  const auto refused = run(alice, deep, json::object(), "", shallow);
  EXPECT_TRUE(refused["data"].is_null());
  EXPECT_EQ(refused["errors"][0]["errorType"], "ValidationError");
  // The refusal under tighter limits belongs to that one request and does not spoil the document
  // for callers with looser ones.
  EXPECT_FALSE(run(alice, deep, json::object()).contains("errors"));

  // a refused document is not kept: it is refused the same way each time
  const std::string unknown = "{ listFees { items { noSuchField } } }";
  const auto first = run(alice, unknown, json::object());
  EXPECT_EQ(run(alice, unknown, json::object()), first);
  EXPECT_EQ(first["errors"][0]["errorType"], "ValidationError");
  const std::string broken = "{ listFees { items { id }";
  EXPECT_EQ(run(alice, broken, json::object())["errors"][0]["errorType"], "ParseError");
  EXPECT_EQ(run(alice, broken, json::object())["errors"][0]["errorType"], "ParseError");
  EXPECT_LE(cache.size(), 2u);
  // what was pushed out is parsed again and answers as before
  EXPECT_EQ(cents(run(alice, byAmount, {{"n", 6}})), std::vector<int>{6});
}

TEST_F(Execution, FragmentsAliasesVariablesDefaultsAndDirectives) {
  createFee(alice, 7);
  // The variable n is not sent, so its default of 7 picks the fee made above. The status is
  // reached through a named fragment with an inline one inside it, and note is left out of the
  // item entirely, not returned as null.
  auto res = core.run(alice,
                      "query Q($n: Int = 7, $show: Boolean!) { fees: listFees(filter: {amountCents: {eq: $n}}) {"
                      " items { ...F cents: amountCents note @include(if: $show) } __typename } }"
                      " fragment F on Fee { __typename ... on Fee { status } }",
                      {{"show", false}});
  ASSERT_FALSE(res.contains("errors")) << res.dump();
  const auto& item = res["data"]["fees"]["items"][0];
  EXPECT_EQ(item["__typename"], "Fee");
  EXPECT_EQ(item["status"], "pending");
  EXPECT_EQ(item["cents"], 7);
  EXPECT_FALSE(item.contains("note"));
  EXPECT_EQ(res["data"]["fees"]["__typename"], "ModelFeeConnection");
}

TEST_F(Execution, MissingRowsAndUnhandledOperationsSayWhat) {
  svc::Principal rao = Core::user("tA", "rao1");
  rao.roles = {"rao"};
  auto del = core.run(rao, "mutation { deleteCannedResponse(input: {id: \"nope\"}) { id } }");
  EXPECT_NE(firstError(del).find("not found"), std::string::npos);
  // declared in the model but offered by no area
  auto unhandled = core.run(alice, "mutation { setTenantLegalHold(hold: true) }");
  // The message and the path both name the operation, so a client can tell which field of a larger
  // document nobody answers.
  EXPECT_NE(firstError(unhandled).find("setTenantLegalHold"), std::string::npos);
  EXPECT_EQ(unhandled["errors"][0]["path"], json::array({"setTenantLegalHold"}));
}

// Aliases repeat a get, a related record or a custom answer as easily as a list: every
// record resolved counts against the document's budget, and the answer has a size cap.
TEST_F(Execution, EveryResolvedRecordCountsAndTheAnswerHasASizeCap) {
  core.store.insertRaw(core.m("Request"), "tA",
                       {{"id", "big"}, {"status", "intake"}, {"sourceText", std::string(64 << 10, 'x')}});
  for (int i = 0; i < 6; ++i) core.store.insertRaw(core.m("WorkOrder"), "tA", {{"requestId", "r"}, {"sequence", i}});
  svc::addTenant(core.store, "town", "Town");
  svc::Principal publicKey;
  publicKey.kind = svc::Principal::Kind::ApiKey;
  gql::Services services{core.store, core.ops, core.policy, core.paging};
  auto run = [&](const svc::Principal& who, const std::string& query, const gql::ExecutionLimits& limits) {
    return gql::execute(core.schema, services, who, {query, json::object(), ""}, limits);
  };
  // Repeats one field under the names a0, a1 and so on; with n = 2 and field x the result is { a0:
  // x a1: x }. The aliases keep equal fields from being merged into one.
  auto aliases = [](int n, const std::string& field) {
    std::string q = "{";
    for (int i = 0; i < n; ++i) q += " a" + std::to_string(i) + ": " + field;
    return q + " }";
  };
  gql::ExecutionLimits ten;
  ten.maxRowsPerDocument = 10;
  const std::string overBudget = "the document asks for more than 10 records; ask for them in several requests";
  // Holds the caller by reference, so alice and the key principal must outlive the table; both do,
  // being a fixture member and a local declared earlier.
  struct Case {
    const char* name;
    const svc::Principal& who;
    std::string query;
    bool refused;
  };
  // The budget counts records resolved, not distinct ones: the same request read ten times fits
  // exactly, and an eleventh time is refused. Six orders cost 6, but asking each for its request
  // adds 6 more, though all lead to r, and 12 is over the limit.
  const std::vector<Case> cases = {
      {"ten gets", alice, aliases(10, R"(getRequest(id: "r") { id })"), false},
      {"eleven gets", alice, aliases(11, R"(getRequest(id: "r") { id })"), true},
      {"six rows and their six requests", alice, "{ listWorkOrders { items { request { id } } } }", true},
      {"six rows alone", alice, "{ listWorkOrders { items { id } } }", false},
      {"eleven portal configurations", publicKey, aliases(11, R"(getPublicPortalConfig(slug: "town") { tenantResolved })"), true},
  };
  for (const auto& c : cases) {
    const auto res = run(c.who, c.query, ten);
    if (c.refused)
      EXPECT_EQ(firstError(res), overBudget) << c.name << ": " << res.dump().substr(0, 300);
    else
      EXPECT_FALSE(res.contains("errors")) << c.name << ": " << res.dump().substr(0, 300);
  }

  gql::ExecutionLimits oneMiB;
  oneMiB.maxAnswerBytes = 1u << 20;
  // The text is 64 KiB long, so 12 copies come to 768 KiB and fit in 1 MiB, while 20 copies come
  // to 1280 KiB and do not.
  EXPECT_FALSE(run(alice, aliases(12, R"(getRequest(id: "big") { sourceText })"), oneMiB).contains("errors"));
  const auto big = run(alice, aliases(20, R"(getRequest(id: "big") { sourceText })"), oneMiB);
  // An answer that grows too large is dropped as a whole and replaced by one error. The client
  // gets no partial data that could pass for a complete answer.
  EXPECT_TRUE(big["data"].is_null());
  ASSERT_EQ(big["errors"].size(), 1u);
  EXPECT_EQ(big["errors"][0]["errorType"], "LimitExceededException");
  EXPECT_EQ(firstError(big), "the answer would be larger than 1 MiB; ask for fewer records or fields in one request");
}

}  // namespace

namespace {

// Lists read only the stored fields their selection asks for: what fragments, aliases and
// relations reach still comes back, and a sort-keyed page continues without its key selected.
TEST_F(Execution, ListsReadWhatTheSelectionReaches) {
  for (int i = 0; i < 3; ++i) createFee(alice, 100 + i);
  auto fees = core.run(alice,
                       "fragment Cents on Fee { amountCents } "
                       "{ listFees { items { ...Cents kind: status } } }");
  ASSERT_FALSE(fees.contains("errors")) << fees.dump();
  const auto& items = fees["data"]["listFees"]["items"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (json{{"amountCents", 100}, {"kind", "pending"}}));
  // Looks at the SQL itself, because an unneeded column does not show in the answer. With one
  // field asked for, the statement must name that column and not the unused note.
  const auto fields = svc::listQuery(core.m("Fee"), "tA", [] {
    svc::PageRequest req;
    req.fields = {"amountCents"};
    return req;
  }());
  EXPECT_EQ(fields.sql.find("\"note\""), std::string::npos) << fields.sql;
  EXPECT_NE(fields.sql.find("\"amountCents\""), std::string::npos) << fields.sql;

  core.store.insertRaw(core.m("WorkOrder"), "tA", {{"requestId", "r1"}, {"sequence", 1}});
  // Goes from the order to its request and back to the orders. The request id is not in the
  // selection, yet it is needed to follow the relation, so it must be read from the store all the
  // same.
  auto orders = core.run(alice, "{ listWorkOrders { items { sequence request { status workOrders { items { sequence } } } } } }");
  ASSERT_FALSE(orders.contains("errors")) << orders.dump();
  const auto& order = orders["data"]["listWorkOrders"]["items"].at(0);
  EXPECT_EQ(order["request"]["status"], "intake");
  EXPECT_EQ(order["request"]["workOrders"]["items"].at(0)["sequence"], 1);

  for (const char* day : {"2025-03-01", "2025-03-05", "2025-03-09"})
    core.store.insertRaw(core.m("Event"), "tA", {{"type", "x"}, {"requestId", "r1"}, {"occurredAt", day}});
  std::vector<std::string> types;  // page by page
  json token = nullptr;
  // The events are ordered by occurredAt, and the page selects nothing but the id. The token still
  // has to be made from the sort key, so that column must be read although nobody asked for it;
  // otherwise the next page could not find its place.
  do {
    auto page = core.run(
        alice,
        "query ($t: String) { listEventsByRequest(requestId: \"r1\", limit: 2, nextToken: $t) { items { id } nextToken } }",
        {{"t", token}});
    ASSERT_FALSE(page.contains("errors")) << page.dump();
    for (const auto& e : page["data"]["listEventsByRequest"]["items"]) types.push_back(e["id"]);
    token = page["data"]["listEventsByRequest"]["nextToken"];
  } while (!token.is_null());
  // The same events in one page serve as the reference. Equality of the two id lists means that no
  // row was skipped or repeated where two pages meet.
  auto whole = core.run(alice, "{ listEventsByRequest(requestId: \"r1\", limit: 100) { items { id } } }");
  std::vector<std::string> all;
  for (const auto& e : whole["data"]["listEventsByRequest"]["items"]) all.push_back(e["id"]);
  EXPECT_GE(all.size(), 3u);  // the fees' audit entries besides
  EXPECT_EQ(types, all);
}

}  // namespace
