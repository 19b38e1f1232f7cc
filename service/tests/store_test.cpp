/*
 * Runs the record store through filters, paging, tenant scoping, conditional writes, index choice
 * and statement reuse. The filter cases share one Core for the whole suite because they only read;
 * the other store tests build their own, and the statement test opens a bare database in a
 * temporary directory. Rows go in through insertRaw or create and come back through store.list, or
 * through the SQL that listQuery builds, run by hand on a pooled connection. The index tests put
 * EXPLAIN QUERY PLAN before that same SQL and search the plan's text for index names, so renaming
 * an index breaks them even when results stay right.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "fixture.h"

using namespace ledgrove;
using nlohmann::json;
using svctest::Core;

namespace {

// Collapses a page to its set of titles, so the filter cases state which titles match, not their
// order or count. A row without a title shows up as an empty string instead of throwing.
std::set<std::string> titles(const svc::Page& p) {
  std::set<std::string> out;
  for (const auto& r : p.rows) out.insert(r.value("title", ""));
  return out;
}

struct FilterCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
  // only letters, digits and underscores.
  const char* name;
  // JSON text, parsed when the case runs; the text "null" parses to a JSON null, which filters
  // nothing out.
  const char* filter;
  std::set<std::string> expect;
};

class StoreFilters : public ::testing::TestWithParam<FilterCase> {
 protected:
  static void SetUpTestSuite() {
    // Built once before the first case and shared by all of them, so a case that wrote rows would
    // change what later cases see.
    core_ = new Core();
    const auto& m = core_->m("CannedResponse");
    auto add = [&](const char* tenant, json f) { core_->store.insertRaw(m, tenant, std::move(f)); };
    add("tA", {{"title", "alpha"}, {"body", "x"}, {"category", "fee"}, {"order", 1}, {"active", true}});
    add("tA", {{"title", "alphabet"}, {"body", "y"}, {"category", "denial"}, {"order", 2}, {"active", false}});
    // Has neither category nor active. This row separates "has another value" from "has no value"
    // in the ne, not, attributeExists and boolean cases.
    add("tA", {{"title", "beta"}, {"body", "x"}, {"order", 3}});
    // The title ends in a two-byte UTF-8 character, and the body holds SQL text that must be
    // stored and searched as plain data. Order 10 tells number comparison from text comparison: as
    // text, "10" lies between "1" and "3", so gt 1 with le 3 would wrongly pick this row.
    add("tA", {{"title", "gamma \xC3\xA9"}, {"body", "contains; DROP TABLE m_Request; --"}, {"category", "fee"}, {"order", 10}});
    // Same values as the first row but under another tenant, so the tenant_filter_cannot_widen
    // case has a real row it could reach if the scope gave way.
    add("tB", {{"title", "alpha"}, {"body", "x"}, {"category", "fee"}, {"order", 1}});
  }
  static void TearDownTestSuite() { delete core_; }
  // Static because googletest makes a new fixture object for each case, while SetUpTestSuite runs
  // once without any object.
  static Core* core_;
};
Core* StoreFilters::core_ = nullptr;

TEST_P(StoreFilters, SelectsRows) {
  const auto& c = GetParam();
  svc::PageRequest req;
  req.filter = json::parse(c.filter);
  auto page = core_->store.list(core_->m("CannedResponse"), "tA", req);
  EXPECT_EQ(titles(page), c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Operators, StoreFilters,
    ::testing::Values(FilterCase{"none", "null", {"alpha", "alphabet", "beta", "gamma \xC3\xA9"}},
                      FilterCase{"eq", R"({"title":{"eq":"alpha"}})", {"alpha"}},
                      FilterCase{"ne_keeps_missing", R"({"category":{"ne":"fee"}})", {"alphabet", "beta"}},
                      FilterCase{"and_or",
                                 R"({"and":[{"body":{"eq":"x"}},{"or":[{"title":{"eq":"alpha"}},{"title":{"eq":"beta"}}]}]})",
                                 {"alpha", "beta"}},
                      FilterCase{"not", R"({"not":{"category":{"eq":"fee"}}})", {"alphabet", "beta"}},
                      FilterCase{"beginsWith", R"({"title":{"beginsWith":"alph"}})", {"alpha", "alphabet"}},
                      FilterCase{"beginsWith_multibyte", R"({"title":{"beginsWith":"gamma \u00e9"}})", {"gamma \xC3\xA9"}},
                      FilterCase{"beginsWith_percent_is_literal", R"({"title":{"beginsWith":"%"}})", {}},
                      FilterCase{"between_int", R"({"order":{"between":[2,3]}})", {"alphabet", "beta"}},
                      FilterCase{"gt_le", R"({"order":{"gt":1,"le":3}})", {"alphabet", "beta"}},
                      FilterCase{"contains_text", R"({"body":{"contains":"DROP TABLE"}})", {"gamma \xC3\xA9"}},
                      FilterCase{"notContains", R"({"title":{"notContains":"ph"}})", {"beta", "gamma \xC3\xA9"}},
                      FilterCase{"attributeExists", R"({"category":{"attributeExists":false}})", {"beta"}},
                      FilterCase{"boolean_eq", R"({"active":{"eq":false}})", {"alphabet"}},
                      FilterCase{"in", R"({"title":{"in":["beta","alpha","zeta"]}})", {"alpha", "beta"}},
                      FilterCase{"size", R"({"title":{"size":{"eq":4}}})", {"beta"}}, FilterCase{"empty_or", R"({"or":[]})", {}},
                      FilterCase{"tenant_filter_cannot_widen", R"({"tenantId":{"eq":"tB"}})", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StoreFilterSql, ValuesOnlyTravelAsParameters) {
  Core core;
  // Two operators on two fields, each with a value that would change the statement if it were
  // pasted into the SQL text.
  auto frag = svc::filterToSql(core.m("CannedResponse"),
                               json::parse(R"({"title":{"eq":"x' OR 1=1 --"},"body":{"contains":"\"; DROP"}})"));
  EXPECT_EQ(frag.sql.find("OR 1=1"), std::string::npos);
  EXPECT_EQ(frag.sql.find("DROP"), std::string::npos);
  // One parameter per operator: the values dropped from the text must turn up here.
  EXPECT_EQ(frag.params.size(), 2u);
  // A field name cannot be bound as a parameter, so a name the model does not know has to be
  // refused before any SQL is made from it.
  EXPECT_THROW(svc::filterToSql(core.m("CannedResponse"), json::parse(R"({"title\" OR 1=1 --":{"eq":"x"}})")), svc::ServiceError);
}

// A page as long as the limit cannot tell whether more rows follow, so it carries a token; with
// exactly 500 rows the next page is empty and ends the listing.
TEST(StorePaging, FullPageCarriesATokenThenAnEmptyPage) {
  Core core;
  const auto& m = core.m("Event");
  for (int i = 0; i < 500; ++i)
    core.store.insertRaw(m, "tA", {{"type", "request.created"}, {"occurredAt", "2025-01-01T00:00:00.000Z"}});
  // Inserted after all of tA's rows, so it would appear on the second page if the continued query
  // lost its tenant scope.
  core.store.insertRaw(core.m("Event"), "tB", {{"type", "request.created"}, {"occurredAt", "2025-01-01T00:00:00.000Z"}});
  svc::PageRequest req;
  req.limit = 500;
  auto first = core.store.list(m, "tA", req);
  ASSERT_EQ(first.rows.size(), 500u);
  // Has to stop the test here: without a token the second request would simply read the first page
  // again.
  ASSERT_TRUE(first.next);
  req.after = first.next;
  auto second = core.store.list(m, "tA", req);
  EXPECT_TRUE(second.rows.empty());
  EXPECT_FALSE(second.next);
}

// Six r1 events are stored and the one from 01-01 falls below the bound, which leaves five. At two
// per page, ascending order gives 02 02, 02 03, 04 and descending gives 04 03, 02 02, 02. Both
// ways a page ends inside the run of equal dates, so the cursor needs a tie-breaker besides the
// sort value.
TEST(StorePaging, SortKeyOrderAndKeysetAcrossEqualKeys) {
  Core core;
  const auto& m = core.m("Event");
  // equal sort keys straddle the page edge; none may be lost or repeated
  const char* times[] = {"2025-01-03", "2025-01-01", "2025-01-02", "2025-01-02", "2025-01-02", "2025-01-04"};
  for (const char* t : times)
    core.store.insertRaw(m, "tA", {{"type", "x"}, {"requestId", "r1"}, {"occurredAt", std::string(t) + "T00:00:00Z"}});
  core.store.insertRaw(m, "tA", {{"type", "x"}, {"requestId", "r2"}, {"occurredAt", "2025-01-01T00:00:00Z"}});
  for (bool desc : {false, true}) {
    svc::PageRequest req;
    req.keyEquals = {{"requestId", "r1"}};
    req.sortField = "occurredAt";
    // The bound is a bare date while rows hold full timestamps. Compared as text,
    // "2025-01-02T00:00:00Z" is greater than its prefix "2025-01-02", so that day's rows are
    // included.
    req.sortCondition = json::parse(R"({"ge":"2025-01-02"})");
    req.descending = desc;
    req.limit = 2;
    std::vector<std::string> seen;
    // The three rows of 01-02 look alike in seen, so one returned twice in place of another would
    // pass there; only distinct ids reveal it.
    std::set<std::string> ids;
    // Three pages are enough for five rows. The cap makes a cursor that does not advance fail the
    // comparison instead of looping forever.
    for (int guard = 0; guard < 10; ++guard) {
      auto p = core.store.list(m, "tA", req);
      for (const auto& r : p.rows) {
        seen.push_back(r["occurredAt"].get<std::string>().substr(0, 10));
        ids.insert(r["id"].get<std::string>());
      }
      if (!p.next) break;
      req.after = p.next;
    }
    std::vector<std::string> want = {"2025-01-02", "2025-01-02", "2025-01-02", "2025-01-03", "2025-01-04"};
    if (desc) std::reverse(want.begin(), want.end());
    EXPECT_EQ(seen, want);
    EXPECT_EQ(ids.size(), 5u);
  }
}

TEST(StoreRows, TenantScopeAndServiceFields) {
  Core core;
  const auto& m = core.m("CannedResponse");
  json row = core.store.create(m, "tA", {{"title", "t"}, {"body", "b"}}, nullptr);
  EXPECT_EQ(row["tenantId"], "tA");
  EXPECT_EQ(row["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(row["createdAt"], row["updatedAt"]);
  const std::string id = row["id"];
  // Another tenant's row reads as absent, while update and remove on it throw.
  EXPECT_FALSE(core.store.get(m, "tB", id));
  EXPECT_THROW(core.store.update(m, "tB", {{"id", id}, {"title", "stolen"}}, nullptr), svc::ServiceError);
  EXPECT_THROW(core.store.remove(m, "tB", id, nullptr), svc::ServiceError);
  // Read back under the owner to show that neither refused call changed or deleted the row.
  EXPECT_EQ((*core.store.get(m, "tA", id))["title"], "t");
  // Naming another tenant in the body is an error, not something quietly overwritten by the tenant
  // argument; a caller's own createdAt is refused the same way.
  EXPECT_THROW(core.store.create(m, "tA", {{"title", "t"}, {"body", "b"}, {"tenantId", "tB"}}, nullptr), svc::ServiceError);
  EXPECT_THROW(core.store.create(m, "tA", {{"title", "t"}, {"body", "b"}, {"createdAt", "2020-01-01T00:00:00Z"}}, nullptr),
               svc::ServiceError);
}

TEST(StoreRows, ConditionsRefuseWithConditionalCheckFailed) {
  Core core;
  const auto& m = core.m("Fee");
  json fee = core.store.create(m, "tA", {{"requestId", "r"}, {"amountCents", 500}, {"status", "pending"}}, nullptr);
  // Written as try and catch because the kind and message of the error are checked too. FAIL
  // covers the path where nothing is thrown.
  try {
    core.store.update(m, "tA", {{"id", fee["id"]}, {"status", "paid"}}, {{"status", {{"eq", "demanded"}}}});
    FAIL() << "stale condition accepted";
  } catch (const svc::ServiceError& e) {
    EXPECT_EQ(e.kind(), svc::ErrorKind::Conflict);
    EXPECT_NE(std::string(e.what()).find("ConditionalCheckFailed"), std::string::npos);
  }
  // Succeeds only if the refused update left the status at pending, so it also checks that a
  // failed condition writes nothing.
  json paid = core.store.update(m, "tA", {{"id", fee["id"]}, {"status", "paid"}}, {{"status", {{"eq", "pending"}}}});
  EXPECT_EQ(paid["status"], "paid");
  // The update named only id and status; fields it does not mention keep their values.
  EXPECT_EQ(paid["amountCents"], 500);
}
}  // namespace

// The lookups handlers make by a single field are served by an index on it, never by
// walking the tenant's rows.
TEST(StoreIndexes, FieldLookupsUseAnIndex) {
  Core core;
  struct Lookup {
    const char* model;
    const char* field;
    bool asKey;  // keyEquals rather than an eq filter
    const char* index;
  };
  // The department slug appears both as a filter and as a key, since both request forms must reach
  // the same index.
  for (const Lookup& l :
       {Lookup{"Request", "displayId", false, "ix_Request_by_displayId"},
        Lookup{"Requester", "email", false, "ix_Requester_by_email"},
        Lookup{"Department", "slug", false, "ix_Department_by_slug"}, Lookup{"Department", "slug", true, "ix_Department_by_slug"},
        Lookup{"WorkOrder", "deptId", true, "ix_WorkOrder_by_deptId"},
        Lookup{"FileNode", "requestId", true, "ix_FileNode_by_requestId"},
        Lookup{"Letter", "requestId", true, "ix_Letter_by_requestId"},
        Lookup{"FileNode", "parentFileId", false, "ix_FileNode_by_parentFileId"},
        Lookup{"FileNode", "contentHash", false, "ix_FileNode_by_contentHash"}}) {
    SCOPED_TRACE(std::string(l.model) + "." + l.field);
    svc::PageRequest req;
    if (l.asKey)
      req.keyEquals = {{l.field, "x"}};
    else
      req.filter = {{l.field, {{"eq", "x"}}}};
    auto q = svc::listQuery(core.m(l.model), "tA", req);
    auto db = core.pool.acquire();
    // SQLite then reports how it would run the statement instead of returning rows. Column 3 of
    // each reported row is the readable detail that names the index used.
    auto st = db->prepare("EXPLAIN QUERY PLAN " + q.sql);
    st.bindAll(q.params);
    std::string plan;
    while (st.step()) plan += st.text(3) + "\n";
    EXPECT_NE(plan.find(l.index), std::string::npos) << plan;
  }
}

// A request's events are read through the request's own index, not by walking every event
// of the tenant in time order; a data folder whose tenant-wide index names the tenant twice
// (as an earlier build made it, which the planner preferred) has that index made again.
TEST(StoreIndexes, RequestEventsUseTheRequestIndexAlsoAfterAnEarlierTenantIndex) {
  Core core;
  {
    // The inner scope drops this connection handle before migrate runs.
    auto db = core.pool.acquire();
    // Dropped first because the old-style index below takes the same name. A migration that only
    // asked whether an index of that name exists would leave the wrong columns in place.
    db->exec("DROP INDEX \"ix_Event_eventsByTenantIdAndOccurredAt\"");
    db->exec(
        "CREATE INDEX \"ix_Event_eventsByTenantIdAndOccurredAt\" ON \"m_Event\" (\"tenantId\", \"tenantId\", \"occurredAt\", "
        "_seq)");
  }
  core.store.migrate();
  // Returns the plan for events matching one key and sorted by occurredAt. Both candidate indexes
  // cover that order, so the choice between them is what is tested.
  auto planOf = [&](const std::string& key, const std::string& value) {
    svc::PageRequest req;
    req.keyEquals = {{key, value}};
    req.sortField = "occurredAt";
    auto q = svc::listQuery(core.m("Event"), "tA", req);
    auto db = core.pool.acquire();
    auto st = db->prepare("EXPLAIN QUERY PLAN " + q.sql);
    st.bindAll(q.params);
    std::string plan;
    while (st.step()) plan += st.text(3) + "\n";
    return plan;
  };
  std::string plan = planOf("requestId", "r1");
  EXPECT_NE(plan.find("ix_Event_eventsByRequestIdAndOccurredAt"), std::string::npos) << plan;
  // The tenant-wide listing must still use the tenant index, so dropping that index for good would
  // not pass.
  plan = planOf("tenantId", "tA");
  EXPECT_NE(plan.find("ix_Event_eventsByTenantIdAndOccurredAt"), std::string::npos) << plan;
  std::vector<std::string> columns;
  auto db = core.pool.acquire();
  // The plan shows only the index's name, which is the same before and after; reading its columns
  // in seqno order proves it was really rebuilt, with the tenant named once.
  auto st = db->prepare("SELECT name FROM pragma_index_info('ix_Event_eventsByTenantIdAndOccurredAt') ORDER BY seqno");
  while (st.step()) columns.push_back(st.text(0));
  EXPECT_EQ(columns, (std::vector<std::string>{"tenantId", "occurredAt", "_seq"}));
}

// Rows named by a list of ids or keys (an `in` term, or `or`ed `eq` terms on one field, alone
// or beside other terms) are looked up through the field's index on the first page rather
// than by walking the tenant in insertion order; a field without an index keeps that walk.
TEST(StoreIndexes, NamedRowsAreLookedUpByTheirIndex) {
  Core core;
  struct Named {
    const char* model;
    json filter;
    const char* index;  // empty: the tenant walk stays
  };
  // a full slice of ids, as screens send them: with this many values SQLite on its own
  // prefers walking the tenant
  json ids = json::array(), eqs = json::array(), refs = json::array();
  for (int i = 0; i < 100; ++i) {
    ids.push_back("id-" + std::to_string(i));
    eqs.push_back({{"id", {{"eq", "id-" + std::to_string(i)}}}});
    refs.push_back({{"displayId", {{"eq", "R-" + std::to_string(i)}}}});
  }
  // The sqlite_autoindex name is the one SQLite gives an index it creates itself for a key or
  // unique constraint. The last three cases must keep walking: state and status have no index
  // here, and an or of id with status can match rows of any id, so looking up the id alone would
  // lose rows.
  for (const Named& n : {
           Named{"Request", {{"id", {{"in", ids}}}}, "sqlite_autoindex_m_Request_1"},
           Named{"Request", {{"or", eqs}}, "sqlite_autoindex_m_Request_1"},
           Named{"Request", json::parse(R"({"id":{"in":["a","b","c"]}})"), "sqlite_autoindex_m_Request_1"},
           Named{"Request", {{"displayId", {{"in", ids}}}, {"status", {{"eq", "open"}}}}, "ix_Request_by_displayId"},
           Named{"Request", {{"and", {{{"status", {{"ne", "closed"}}}}, {{"or", refs}}}}}, "ix_Request_by_displayId"},
           Named{"FileNode", {{"requestId", {{"in", ids}}}}, "ix_FileNode_by_requestId"},
           Named{"FileNode", json::parse(R"({"workOrderId":{"in":["a","b"]}})"), "ix_FileNode_by_workOrderId"},
           // earlier decisions on copies of a file: by their hashes, whatever their states
           Named{"FileNode",
                 {{"contentHash", {{"in", ids}}}, {"state", {{"in", {"cleared", "withheld"}}}}},
                 "ix_FileNode_by_contentHash"},
           Named{"FileNode", json::parse(R"({"state":{"in":["cleared","redacted"]}})"), ""},
           Named{"Request", json::parse(R"({"status":{"in":["open","closed"]}})"), ""},
           Named{"Request", json::parse(R"({"or":[{"id":{"eq":"a"}},{"status":{"eq":"open"}}]})"), ""},
       }) {
    // Cut to 80 characters because the filters with a hundred ids would swamp a failure message.
    SCOPED_TRACE(std::string(n.model) + " " + n.filter.dump().substr(0, 80));
    const auto& m = core.m(n.model);
    svc::PageRequest req;
    req.filter = n.filter;
    // The set of indexed fields tells listQuery which named fields it may look up.
    auto q = svc::listQuery(m, "tA", req, core.store.indexedFields(m));
    auto db = core.pool.acquire();
    auto st = db->prepare("EXPLAIN QUERY PLAN " + q.sql);
    st.bindAll(q.params);
    std::string plan;
    while (st.step()) plan += st.text(3) + "\n";
    const std::string walk = "ix_" + std::string(n.model) + "_scope";
    if (*n.index) {
      EXPECT_NE(plan.find(n.index), std::string::npos) << plan;
      // A plan can mention several indexes, so finding the wanted one is not enough; the tenant
      // walk must be gone too.
      EXPECT_EQ(plan.find(walk), std::string::npos) << plan;
    } else {
      EXPECT_NE(plan.find(walk), std::string::npos) << plan;
    }
  }
}

// Looked up by index or walked, a listing answers the same rows in the same order: only the
// tenant's, missing values never matching, under NOT kept, across pages.
TEST(StoreIndexes, NamedRowsAnswerAsTheWalkDid) {
  Core core;
  const auto& m = core.m("Request");
  std::vector<std::string> ids;
  for (int i = 0; i < 12; ++i) {
    // Rows 0, 3, 6 and 9 are closed; rows 1, 5 and 9 get no displayId. R-0 lands on rows 0 and 6,
    // R-2 on 2 and 8, R-4 on 4 and 10, while R-1, R-3 and R-5 have one row each.
    json row = {{"status", i % 3 == 0 ? "closed" : "open"}};
    if (i % 4 != 1) row["displayId"] = "R-" + std::to_string(i % 6);  // repeats, and some missing
    ids.push_back(core.store.insertRaw(m, "tA", row)["id"].get<std::string>());
  }
  // Matches the byRef filter in everything but its tenant, and its id is listed in byIds and
  // orIds, so a lookup that skipped the scope would return it.
  const std::string other = core.store.insertRaw(m, "tB", {{"displayId", "R-0"}, {"status", "open"}})["id"].get<std::string>();
  // Pages through a listing by hand and returns the ids in order. Unhinted, listQuery gets an
  // empty set of indexed fields and has to walk, which gives the answer to compare against.
  auto listAll = [&](const json& filter, std::size_t limit, bool hinted) {
    std::vector<std::string> out;
    svc::PageRequest req;
    req.filter = filter;
    req.limit = limit;
    static const std::set<std::string> none;
    for (int guard = 0; guard < 20; ++guard) {
      auto q = svc::listQuery(m, "tA", req, hinted ? core.store.indexedFields(m) : none);
      auto db = core.pool.acquire();
      auto st = db->prepare(q.sql);
      st.bindAll(q.params);
      std::int64_t last = 0;
      std::size_t n = 0;
      while (st.step()) {
        // Column 0 is the row's position, which the next cursor continues from; column 1 is its
        // id.
        last = st.int64(0);
        out.push_back(st.text(1));
        ++n;
      }
      // A short page is the last. Four matches at a limit of 2 take two full pages and then an
      // empty one.
      if (n < limit) break;
      // No sort field is requested, so the position alone marks the place and the sort value stays
      // null.
      req.after = svc::Cursor{last, nullptr};
    }
    return out;
  };
  const json byIds = {{"id", {{"in", {ids[7], ids[2], other, ids[11], ids[0], "nope"}}}}};
  const json orIds = {{"or", {{{"id", {{"eq", ids[5]}}}}, {{"id", {{"eq", other}}}}, {{"id", {{"eq", ids[1]}}}}}}};
  // Of the rows with these references, 0, 3 and 6 are closed, which leaves only row 7.
  const json byRef = {{"displayId", {{"in", {"R-0", "R-3", "R-1"}}}}, {"status", {{"eq", "open"}}}};
  const json orRefs = {{"or", {{{"displayId", {{"eq", "R-2"}}}}, {{"displayId", {{"eq", "R-4"}}}}}}};
  const json notRefs = {{"not", {{"displayId", {{"in", {"R-0", "R-1"}}}}}}};
  for (const json& f : {byIds, orIds, byRef, orRefs, notRefs}) {
    SCOPED_TRACE(f.dump());
    for (std::size_t limit : {2u, 500u}) EXPECT_EQ(listAll(f, limit, true), listAll(f, limit, false)) << limit;
  }
  // Agreement between both ways would also hold if both were wrong, so these fixed answers anchor
  // them. The ids were asked for as 7, 2, 11, 0 and come back in insertion order, without the
  // other tenant's id or the unknown one.
  EXPECT_EQ(listAll(byIds, 500, true), (std::vector<std::string>{ids[0], ids[2], ids[7], ids[11]}));
  EXPECT_EQ(listAll(orIds, 500, true), (std::vector<std::string>{ids[1], ids[5]}));
  // R-0 (rows 0 and 6) and R-1 (row 7) go; rows without a reference stay
  EXPECT_EQ(listAll(notRefs, 500, true).size(), 9u);
}

// Statements are prepared once per connection; a reused one starts fresh, and a text in use
// twice at once gets a second statement rather than the open one.
TEST(StoreStatements, ReusedOncePreparedAndIndependentWhileOpen) {
  svctest::TempDir dir;
  svc::Database db(dir.path() / "s.db");
  db.exec("CREATE TABLE t (n INTEGER); INSERT INTO t VALUES (1), (2), (3)");
  const std::string byValue = "SELECT n FROM t WHERE n >= ? ORDER BY n";
  // Taken as a baseline because opening the database may already have cached statements of its
  // own.
  const std::size_t before = db.cachedStatements();
  {
    auto outer = db.prepare(byValue);
    outer.bind(1, std::int64_t(2));
    ASSERT_TRUE(outer.step());
    EXPECT_EQ(outer.int64(0), 2);
    auto inner = db.prepare(byValue);  // the same text while the first is mid-read
    inner.bind(1, std::int64_t(1));
    std::vector<std::int64_t> all;
    while (inner.step()) all.push_back(inner.int64(0));
    EXPECT_EQ(all, (std::vector<std::int64_t>{1, 2, 3}));
    // Had inner shared outer's statement, its binding and stepping would have moved this read;
    // instead it goes on from 2 to 3.
    ASSERT_TRUE(outer.step());
    EXPECT_EQ(outer.int64(0), 3);
  }
  {
    auto again = db.prepare(byValue);  // comes back unbound: NULL matches no row
    // A binding left over from the block above, 1 or 2, would return a row here.
    EXPECT_FALSE(again.step());
  }
  // Two statements were open for this text at once, yet only one of them stays in the cache.
  EXPECT_EQ(db.cachedStatements(), before + 1);
  // a write after a cached read is not held back by it
  db.exec("INSERT INTO t VALUES (4)");
  // texts that vary without end do not grow the cache past its bound
  for (std::size_t i = 0; i < svc::Database::kCacheSize + 10; ++i) {
    auto st = db.prepare("SELECT " + std::to_string(i));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.int64(0), std::int64_t(i));
  }
  EXPECT_LE(db.cachedStatements(), svc::Database::kCacheSize);
}
