// The request page's writes: the versioned, append-only clock write, the legal hold
// and status moves, through the GraphQL executor as the page sends them.
#include "core/error.h"
#include "domain/request_clock.h"
#include "fixture.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// The four dates and the status are nullable, so a case can send null for a date its state lacks,
// or leave the status out altogether. The events and the state travel as AWSJSON strings, which is
// why recordVars dumps them.
const char* kRecord =
    "mutation ($r: ID!, $v: Int!, $e: AWSJSON!, $s: AWSJSON!, $d: AWSDate, $i: AWSDate, $f: AWSDate, $w: AWSDate,"
    " $st: String) { recordClockEvent(requestId: $r, expectedVersion: $v, eventsJson: $e, clockStateJson: $s,"
    " deemedReceiptDate: $d, initialResponseDue: $i, substantiveResponseDue: $f, appealWindowEnds: $w, status: $st) }";
const char* kHold = "mutation ($r: ID!, $h: Boolean!) { setRequestLegalHold(requestId: $r, hold: $h) }";
// expectedStatus does for a status move what expectedVersion does for a clock write: the caller
// sends the status it last saw, and a row that no longer has it is refused with
// ConditionalCheckFailed.
const char* kMove =
    "mutation ($r: ID!, $e: String!, $t: String!) { moveRequestStatus(requestId: $r, expectedStatus: $e, to: $t) }";

const char* kArrival = "2025-03-03T14:30:00.000Z";  // Monday 09:30 in New York
// The approximate date comes back as the state's substantiveResponseDue, so a history of just this
// event is due on 2025-03-20. With it alone the clock is running; adding a grant of 9 or 18 March
// makes it satisfied.
const json kAck = {{"type", "acknowledgment"}, {"date", "2025-03-04"}, {"approximateDate", "2025-03-20"}};

// The state the service computes for the fixture's request (built-in calendar); an
// event list it refuses gets an empty state, for the cases that are refused earlier.
json stateFor(const json& events, const json& tenant = nullptr) {
  try {
    return svc::computeRequestClock(tenant, kArrival, events, 0);
  } catch (const svc::ServiceError&) {
    // The empty state makes dateOf give null for the copied dates, so recordVars can still build
    // the variables for a list the computation refuses. Letting the exception out would end the
    // test before the service was asked.
    return json::object();
  }
}

// The contains check comes first because operator[] on a const json must not be given an absent
// key. A missing entry becomes null, which the nullable date variables accept. An entry that is
// present has to be an object with a date member.
json dateOf(const json& state, const char* key) { return state.contains(key) ? state[key]["date"] : json(nullptr); }

// Each test gets a fixture of its own, so the versions and event counts it expects start from one
// freshly stored request. otherTenant holds the same role as rao, so its refusals come from the
// tenant and not from its rights.
class RequestPage : public ::testing::Test {
 protected:
  Core core;
  svc::Principal rao = withRoles(Core::user("tA", "rao1"), {"rao"});
  svc::Principal reviewer = withRoles(Core::user("tA", "rev1"), {"reviewer"});
  svc::Principal supervisor = withRoles(Core::user("tA", "sup1"), {"supervisor"});
  svc::Principal otherTenant = withRoles(Core::user("tB", "rao2"), {"rao"});
  std::string requestId;

  // The row goes straight into the store, with an arrival and an empty history but no clock state
  // or version, so the first clock write expects version 0. The arrival must stay kArrival:
  // stateFor computes from that constant, the service from the row.
  RequestPage() {
    requestId = core.store.insertRaw(core.m("Request"), "tA",
                                     {{"status", "routed"}, {"clockEventsJson", "[]"}, {"arrivalAt", kArrival}})["id"];
  }

  static svc::Principal withRoles(svc::Principal p, std::set<std::string> roles) {
    p.roles = std::move(roles);
    return p;
  }

  json request() { return *core.store.get(core.m("Request"), "tA", requestId); }

  // The page's write: the stored list plus `added`, with the state computed from them and its copied dates.
  json recordVars(json events, std::int64_t version, json extra = json::object(), const json& state = nullptr) {
    // A null state means compute the right one from the events. A caller can pass its own to send
    // a state that does not belong to the list, such as that of the acknowledgment alone for a
    // list that also holds a grant.
    const json s = state.is_null() ? stateFor(events) : state;
    json vars = {{"r", requestId},
                 {"v", version},
                 {"e", events.dump()},
                 {"s", s.dump()},
                 {"d", dateOf(s, "deemedReceipt")},
                 {"i", dateOf(s, "initialResponseDue")},
                 {"f", dateOf(s, "substantiveResponseDue")},
                 {"w", dateOf(s, "appealWindowEnds")}};
    // Merged last so that extra wins over the computed values. With "i" set to 2025-03-11 the
    // state still says 2025-03-10, which is the mismatch one case needs. A null in extra is sent
    // as null; update does not remove the key.
    vars.update(extra);
    return vars;
  }

  std::vector<json> eventsOf(const std::string& type) {
    std::vector<json> out;
    svc::PageRequest req;
    req.keyEquals = {{"requestId", requestId}};
    for (auto& e : core.store.list(core.m("Event"), "tA", req).rows)
      if (e.value("type", "") == type) out.push_back(e);
    return out;
  }
};

TEST_F(RequestPage, RecordKeepsOnlyTheFieldsOfAClockEvent) {
  json padded = kAck;
  padded["note"] = std::string(4096, 'x');
  padded["nested"] = {{"a", {1, 2, 3}}};
  auto ok = core.run(rao, kRecord, recordVars(json::array({padded}), 0));
  ASSERT_FALSE(ok.contains("errors")) << ok.dump();
  EXPECT_EQ(json::parse(request()["clockEventsJson"].get<std::string>()), json::array({kAck}));
}

TEST_F(RequestPage, RecordAppendsOneEventAndBumpsTheVersion) {
  auto ok = core.run(rao, kRecord, recordVars(json::array({kAck}), 0));
  ASSERT_FALSE(ok.contains("errors")) << ok.dump();
  json row = request();
  EXPECT_EQ(row["clockVersion"], 1);
  EXPECT_EQ(json::parse(row["clockEventsJson"].get<std::string>()), json::array({kAck}));
  // The arrival is Monday 2025-03-03. The fifth weekday after it, counting the 4th to the 7th and
  // skipping the weekend, is Monday the 10th. The row's own column has to carry the same date as
  // the state.
  EXPECT_EQ(json::parse(row["clockStateJson"].get<std::string>())["initialResponseDue"]["date"], "2025-03-10");
  EXPECT_EQ(row["initialResponseDue"], "2025-03-10");
  EXPECT_EQ(row["status"], "routed");
  ASSERT_EQ(eventsOf("clock.event-recorded").size(), 1u);
  EXPECT_EQ(eventsOf("clock.event-recorded")[0]["actor"], "user:rao1");

  // the same write again is stale: the version moved on
  auto again = core.run(rao, kRecord, recordVars(json::array({kAck}), 0));
  EXPECT_NE(firstError(again).find("ConditionalCheckFailed"), std::string::npos) << again.dump();
  json grant = {{"type", "grant"}, {"date", "2025-03-09"}};
  // The page sends the whole history again and not just the new event, with version 1 as the first
  // write left it. The stored list is the beginning of the new one and the grant its single
  // addition.
  auto second = core.run(rao, kRecord, recordVars(json::array({kAck, grant}), 1));
  ASSERT_FALSE(second.contains("errors")) << second.dump();
  EXPECT_EQ(request()["clockVersion"], 2);
}

TEST_F(RequestPage, RefusedClockWritesChangeNothing) {
  const json grant = {{"type", "grant"}, {"date", "2025-03-09"}};
  core.run(rao, kRecord, recordVars(json::array({kAck}), 0));
  const json before = request();
  json changedAck = kAck;
  changedAck["approximateDate"] = "2025-03-28";
  const json responded = core.store.insertRaw(core.m("Request"), "tA", {{"status", "responded"}, {"arrivalAt", kArrival}});
  struct Case {
    const char* name;
    svc::Principal who;
    json vars;
    const char* error;
  };
  // The good write here would be the acknowledgment plus one grant at version 1, sent by rao; each
  // case spoils the list, the version, the state, a copied date, the status or the caller.
  // Versions 0 and 7 show that the version must be equal, not just high enough. In the mismatch
  // messages the service's value comes first and the sent one second: acknowledgment and grant
  // compute to satisfied, while the state sent, from the acknowledgment alone, says running.
  const Case cases[] = {
      {"stale version", rao, recordVars(json::array({kAck, grant}), 0), "ConditionalCheckFailed"},
      {"version from the future", rao, recordVars(json::array({kAck, grant}), 7), "ConditionalCheckFailed"},
      {"recorded event changed", rao, recordVars(json::array({changedAck, grant}), 1), "append-only"},
      {"recorded event dropped", rao, recordVars(json::array({grant}), 1), "append-only"},
      {"two new events", rao, recordVars(json::array({kAck, grant, grant}), 1), "append-only"},
      {"no new event", rao, recordVars(json::array({kAck}), 1), "append-only"},
      {"unknown type", rao, recordVars(json::array({kAck, {{"type", "appeal-remand"}, {"date", "2025-03-09"}}}), 1),
       "unknown clock event type"},
      {"date that does not exist", rao, recordVars(json::array({kAck, {{"type", "grant"}, {"date", "2025-02-30"}}}), 1),
       "real date"},
      {"date certain that is no date", rao,
       recordVars(json::array({kAck, {{"type", "extension"}, {"date", "2025-03-09"}, {"dateCertain", "soon"}}}), 1,
                  {{"f", nullptr}}),
       "dateCertain"},
      {"copied date not the state's", rao, recordVars(json::array({kAck, grant}), 1, {{"i", "2025-03-11"}}),
       "clock state does not match the recorded events: initialResponseDue is 2025-03-10, not 2025-03-11"},
      {"state of another history", rao, recordVars(json::array({kAck, grant}), 1, json::object(), stateFor(json::array({kAck}))),
       "clock state does not match the recorded events: clockState is satisfied, not running"},
      {"event before the arrival", rao, recordVars(json::array({kAck, {{"type", "grant"}, {"date", "2025-03-02"}}}), 1),
       "the clock event grant is dated 2025-03-02, before the request's arrival date 2025-03-03"},
      {"event after the agency's today", rao, recordVars(json::array({kAck, {{"type", "grant"}, {"date", "2099-03-02"}}}), 1),
       "the clock event grant is dated 2099-03-02, after today"},
      {"appeal received on its own", rao,
       recordVars(json::array({kAck, {{"type", "appeal-received"}, {"date", "2025-03-09"}}}), 1),
       "an appeal is put on the clock by recording the appeal or its decision"},
      {"appeal decided on its own", rao,
       recordVars(json::array({kAck, {{"type", "appeal-determined"}, {"date", "2025-03-09"}, {"determinationKind", "affirmed"}}}),
                  1),
       "an appeal is put on the clock by recording the appeal or its decision"},
      {"status other than withdrawn", rao, recordVars(json::array({kAck, grant}), 1, {{"st", "closed"}}),
       "only moves a request to withdrawn"},
      {"withdrawn without a withdrawal", rao, recordVars(json::array({kAck, grant}), 1, {{"st", "withdrawn"}}),
       "only a withdrawal"},
      {"request of another tenant", otherTenant, recordVars(json::array({kAck, grant}), 1), "not found"},
      {"reviewer may not record", reviewer, recordVars(json::array({kAck, grant}), 1), "Not Authorized"},
  };
  // A refused write leaves version 1 in place, so the order of the cases does not matter. If one
  // were accepted, the version would move on and later cases would fail for the wrong reason.
  for (const auto& c : cases) {
    EXPECT_NE(firstError(core.run(c.who, kRecord, c.vars)).find(c.error), std::string::npos) << c.name;
  }
  EXPECT_EQ(request(), before);

  // a responded request has no move to withdrawn, whether or not the page asks for the move
  for (const json& extra : {json{{"st", "withdrawn"}}, json::object()}) {
    // The responded row has the same arrival, so the computed state still fits once r points to
    // it. It has no history, so a single event at version 0 is a proper append and the status is
    // left as the ground for refusal.
    json withdrawal = recordVars(json::array({{{"type", "withdrawal"}, {"date", "2025-03-09"}}}), 0, extra);
    withdrawal["r"] = responded["id"];
    EXPECT_EQ(firstError(core.run(rao, kRecord, withdrawal)), "illegal request transition responded → withdrawn") << extra.dump();
  }
  EXPECT_EQ(core.store.get(core.m("Request"), "tA", responded["id"])->value("clockVersion", 0), 0);
  EXPECT_EQ(eventsOf("clock.event-recorded").size(), 1u);
}

TEST_F(RequestPage, PlainUpdatesCannotGoAroundTheClockWrite) {
  const char* update = "mutation ($in: UpdateRequestInput!) { updateRequest(input: $in) { id } }";
  // One field per input, so each refusal can be pinned on that field. They stand for the version,
  // the history, the status, a copied date and the hold.
  for (const json& fields : {json{{"clockVersion", 9}}, json{{"clockEventsJson", "[]"}}, json{{"status", "closed"}},
                             json{{"initialResponseDue", "2030-01-01"}}, json{{"legalHold", true}}}) {
    json input = fields;
    input["id"] = requestId;
    EXPECT_NE(firstError(core.run(rao, update, {{"in", input}})).find("only through its own operation"), std::string::npos)
        << fields.dump();
  }
  // The same caller and mutation succeed with a field outside that group, which shows that the
  // refusals above come from the fields and not from the caller's rights.
  auto flagged = core.run(rao, update, {{"in", {{"id", requestId}, {"appealed", true}}}});
  EXPECT_FALSE(flagged.contains("errors")) << flagged.dump();
  EXPECT_EQ(request().value("clockVersion", 0), 0);
}

TEST_F(RequestPage, WithdrawalMovesTheStatusThroughTheMachine) {
  // the move comes with the withdrawal even when the caller does not ask for it
  const json withdrawn = json::array({{{"type", "withdrawal"}, {"date", "2025-03-09"}}});
  // No st is sent, so the service has to derive the move from the event itself, starting at the
  // stored status routed.
  auto ok = core.run(rao, kRecord, recordVars(withdrawn, 0));
  ASSERT_FALSE(ok.contains("errors")) << ok.dump();
  EXPECT_EQ(request()["status"], "withdrawn");
  EXPECT_EQ(json::parse(request()["clockStateJson"].get<std::string>())["clockState"], "terminal-withdrawn");
  // and the clock takes nothing after it, not even an event dated before it
  json late = withdrawn;
  // The grant of 5 March is earlier than the withdrawal of 9 March but is appended after it. What
  // counts is that the withdrawal is already recorded, not how the dates compare.
  late.push_back({{"type", "grant"}, {"date", "2025-03-05"}});
  EXPECT_EQ(firstError(core.run(rao, kRecord, recordVars(late, 1))),
            "request " + requestId + " was withdrawn: its clock takes no more events");
  EXPECT_EQ(request()["clockVersion"], 1);
  // a status move may not withdraw behind the clock's back
  const std::string other = core.store.insertRaw(core.m("Request"), "tA", {{"status", "routed"}})["id"];
  EXPECT_NE(firstError(core.run(rao, kMove, {{"r", other}, {"e", "routed"}, {"t", "withdrawn"}})).find("clock event"),
            std::string::npos);
}

TEST_F(RequestPage, StoredHistoryThatCannotBeReadIsNotReplaced) {
  // This is valid JSON, but an object where a list belongs. Reading it as an empty history would
  // let the next write replace it, so the write is refused even though its version 0 is right.
  core.store.update(core.m("Request"), "tA", {{"id", requestId}, {"clockEventsJson", "{\"oops\":1}"}}, nullptr);
  EXPECT_NE(firstError(core.run(rao, kRecord, recordVars(json::array({kAck}), 0))).find("cannot be read"), std::string::npos);
}

TEST_F(RequestPage, AStoredEntryThatIsNoEventIsCarriedAndTheClockStillMoves) {
  const json odd = {{"type", "note"}};  // no date: it takes no part in the clock
  core.store.update(core.m("Request"), "tA", {{"id", requestId}, {"clockEventsJson", json::array({odd}).dump()}}, nullptr);
  // The odd entry has to be sent back in its place, because the stored list must be the beginning
  // of the new one. Measured against it, the acknowledgment is the one new event.
  auto ok = core.run(rao, kRecord, recordVars(json::array({odd, kAck}), 0));
  ASSERT_FALSE(ok.contains("errors")) << ok.dump();
  EXPECT_EQ(json::parse(request()["clockEventsJson"].get<std::string>()), json::array({odd, kAck}));
  EXPECT_EQ(request()["substantiveResponseDue"], "2025-03-20");
}

// The tenant opens 08:00 to 16:00; a page that counted on 09:00 to 17:00 took an arrival
// at 16:30 as received that day, the service as received the next morning.
TEST_F(RequestPage, AStateComputedOnAnotherCalendarIsRefusedByName) {
  // The arrival used below, 21:30 UTC on 3 March, is 16:30 in New York, where standard time still
  // holds on that day. That is past this tenant's closing at 16:00 but before 17:00, so the two
  // calendars deem it received on different days.
  const json tenant = {{"id", "tA"}, {"businessHoursOpen", "08:00"}, {"businessHoursClose", "16:00"}};
  core.store.insertRaw(core.m("Tenant"), "tA", tenant);
  const std::string late =
      core.store.insertRaw(core.m("Request"), "tA",
                           {{"status", "intake"}, {"clockEventsJson", "[]"}, {"arrivalAt", "2025-03-03T21:30:00.000Z"}})["id"];
  const json events = json::array({kAck});
  const auto stateOn = [&](const json& t) { return svc::computeRequestClock(t, "2025-03-03T21:30:00.000Z", events, 0); };
  json wrong = recordVars(events, 0, {{"r", late}}, stateOn(nullptr));
  EXPECT_EQ(firstError(core.run(rao, kRecord, wrong)),
            "clock state does not match the recorded events: deemedReceipt is 2025-03-04, not 2025-03-03");
  json right = recordVars(events, 0, {{"r", late}}, stateOn(tenant));
  auto ok = core.run(rao, kRecord, right);
  ASSERT_FALSE(ok.contains("errors")) << ok.dump();
  EXPECT_EQ(core.store.get(core.m("Request"), "tA", late)->at("deemedReceiptDate"), "2025-03-04");
}

// A clock stored under an earlier rule: a grant by the acknowledged date left it running.
TEST_F(RequestPage, StoredClocksAreRecomputedOnceThroughTheClockWrite) {
  const json events = json::array({kAck, {{"type", "grant"}, {"date", "2025-03-18"}}});
  const json right = stateFor(events);
  ASSERT_EQ(right["clockState"], "satisfied");
  // Only clockState is altered and the dates stay right, so the recomputation has one difference
  // to find and the other fields can be checked for being left alone.
  json stale = right;
  stale["clockState"] = "running";
  const auto stored = [&](const json& state, std::int64_t version, const char* status) {
    json fields = {{"status", status},
                   {"arrivalAt", kArrival},
                   {"requesterName", "Pat Doe"},
                   {"clockEventsJson", events.dump()},
                   {"clockStateJson", state.dump()},
                   {"clockVersion", version}};
    // Each pair gives the row's field and the entry of the state it is copied from. Filled this
    // way, the row looks like one left by a clock write, with columns that agree with its state.
    for (const auto& [arg, key] : svc::copiedClockDates()) fields[arg] = dateOf(state, key);
    return core.store.insertRaw(core.m("Request"), "tA", fields)["id"].get<std::string>();
  };
  // A stale responded request at version 3, a stale closed one at version 1 and an up-to-date one
  // at version 2. The first two must be corrected; the last must keep its version because nothing
  // differs.
  const std::string old = stored(stale, 3, "responded");
  const std::string closed = stored(stale, 1, "closed");
  const std::string current = stored(right, 2, "responded");
  const json before = *core.store.get(core.m("Request"), "tA", old);

  svc::recomputeClocksOnce(core.store, core.model, "test-rules", "2026-12-01T12:00:00.000Z");
  json after = *core.store.get(core.m("Request"), "tA", old);
  EXPECT_EQ(json::parse(after["clockStateJson"].get<std::string>()), right);
  // The recomputation counts as a clock write and goes from 3 to 4. A page still holding version 3
  // is then refused as stale and cannot append to a state it has not seen.
  EXPECT_EQ(after["clockVersion"], 4);
  // nothing but the clock's state and version moved: the history is kept byte for byte
  for (const char* key : {"clockEventsJson", "status", "requesterName", "substantiveResponseDue", "arrivalAt"})
    EXPECT_EQ(after[key], before[key]) << key;
  EXPECT_EQ(json::parse(core.store.get(core.m("Request"), "tA", closed)->at("clockStateJson").get<std::string>()), right);
  EXPECT_EQ(core.store.get(core.m("Request"), "tA", current)->at("clockVersion"), 2);
  EXPECT_FALSE(request().contains("clockStateJson") && !request()["clockStateJson"].is_null());  // never on the clock

  svc::PageRequest audits;
  audits.keyEquals = {{"requestId", old}};
  const auto entries = core.store.list(core.m("Event"), "tA", audits).rows;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["type"], "clock.recomputed");
  EXPECT_EQ(entries[0]["actor"], "system");
  EXPECT_EQ(json::parse(entries[0]["payloadJson"].get<std::string>())["clockState"],
            (json{{"from", "running"}, {"to", "satisfied"}}));
  // the activity history reads the entry as one of its own kinds
  const auto read = core.run(rao, "{ listEvents(filter: { type: { eq: \"clock.recomputed\" } }) { items { type requestId } } }");
  ASSERT_FALSE(read.contains("errors")) << read.dump();
  // One entry each for the old and the closed request. The current one needed no write and the
  // fixture's request has no clock state, so neither adds an entry.
  EXPECT_EQ(read["data"]["listEvents"]["items"].size(), 2u);

  // once: a later start leaves even a stale clock alone
  core.store.update(core.m("Request"), "tA", {{"id", old}, {"clockStateJson", stale.dump()}}, nullptr);
  // The stale state was put back without touching the version, so another recomputation would
  // raise it to 5. It stays at 4 because the run of this name has already been done, whatever the
  // later time says.
  svc::recomputeClocksOnce(core.store, core.model, "test-rules", "2026-12-02T12:00:00.000Z");
  EXPECT_EQ(core.store.get(core.m("Request"), "tA", old)->at("clockVersion"), 4);
}

TEST_F(RequestPage, ARecomputationOfOpenClocksGoesPageByPageAndSkipsResolvedOnes) {
  const json events = json::array({kAck});
  json stale = stateFor(events);
  stale["substantiveResponseDue"]["date"] = "2025-03-19";
  std::vector<std::string> open;
  for (int i = 0; i < 7; ++i) {
    const char* status = i == 3 ? "withdrawn" : "routed";
    const std::string id = core.store.insertRaw(core.m("Request"), "tA",
                                                {{"status", status},
                                                 {"arrivalAt", kArrival},
                                                 {"clockEventsJson", events.dump()},
                                                 {"clockStateJson", stale.dump()},
                                                 {"substantiveResponseDue", "2025-03-19"}})["id"];
    if (i != 3) open.push_back(id);
  }
  // The last two values limit the run to open clocks and set pages of 2. The tenant holds eight
  // requests, the seven above and the fixture's own, so an error in going from page to page would
  // show in the count.
  const svc::ClockRecomputation how{"user:admin1", "2026-12-01T12:00:00.000Z", "calendar-changed", true, 2};
  // The result counts the clocks rewritten, not the rows read: six, leaving out the withdrawn
  // request and the fixture's, which has no stored state.
  EXPECT_EQ(svc::recomputeStoredClocks(core.store, core.model, "tA", how), open.size());
  for (const std::string& id : open) {
    const json row = *core.store.get(core.m("Request"), "tA", id);
    EXPECT_EQ(row["substantiveResponseDue"], "2025-03-20");
    EXPECT_EQ(row["clockVersion"], 1);
  }
  // The same run again finds stored and computed states equal and rewrites none. Unlike
  // recomputeClocksOnce, it is given no run name that could hold it back.
  EXPECT_EQ(svc::recomputeStoredClocks(core.store, core.model, "tA", how), 0u);
}

TEST_F(RequestPage, LegalHoldIsCopiedToTheRequestsFiles) {
  for (const char* name : {"a.pdf", "b.pdf"})
    core.store.insertRaw(core.m("FileNode"), "tA", {{"requestId", requestId}, {"name", name}, {"state", "cleared"}});
  // Same tenant but another request: it shows that the copy follows requestId and does not reach
  // every file of the tenant.
  const std::string elsewhere = core.store.insertRaw(core.m("FileNode"), "tA", {{"requestId", "other"}, {"name", "c.pdf"}})["id"];
  EXPECT_NE(firstError(core.run(reviewer, kHold, {{"r", requestId}, {"h", true}})).find("Not Authorized"), std::string::npos);
  EXPECT_NE(firstError(core.run(otherTenant, kHold, {{"r", requestId}, {"h", true}})).find("not found"), std::string::npos);

  auto placed = core.run(supervisor, kHold, {{"r", requestId}, {"h", true}});
  ASSERT_FALSE(placed.contains("errors")) << placed.dump();
  EXPECT_EQ(request()["legalHold"], true);
  svc::PageRequest req;
  req.keyEquals = {{"requestId", requestId}};
  for (const auto& f : core.store.list(core.m("FileNode"), "tA", req).rows) EXPECT_EQ(f.value("legalHold", false), true);
  EXPECT_FALSE(core.store.get(core.m("FileNode"), "tA", elsewhere)->value("legalHold", false));
  ASSERT_EQ(eventsOf("hold.placed").size(), 1u);

  ASSERT_FALSE(core.run(rao, kHold, {{"r", requestId}, {"h", false}}).contains("errors"));
  // The default is turned round to true, so a file whose flag had merely been removed would fail
  // here. Lifting the hold has to store false.
  for (const auto& f : core.store.list(core.m("FileNode"), "tA", req).rows) EXPECT_EQ(f.value("legalHold", true), false);
  EXPECT_EQ(eventsOf("hold.lifted").size(), 1u);
}

TEST_F(RequestPage, StatusMovesFollowTheMachineTheStatusSeenAndWhoMovesWhat) {
  const svc::Principal clerk = withRoles(Core::user("tA", "clerk"), {"intake-clerk"});
  const svc::Principal admin = withRoles(Core::user("tA", "admin"), {"tenant-admin"});
  const std::string fresh = core.store.insertRaw(core.m("Request"), "tA", {{"status", "intake"}})["id"];
  const std::string assembling = core.store.insertRaw(core.m("Request"), "tA", {{"status", "assembling"}})["id"];
  const std::string responded = core.store.insertRaw(core.m("Request"), "tA", {{"status", "responded"}})["id"];
  const std::string unsent = core.store.insertRaw(core.m("Request"), "tA", {{"status", "routed"}})["id"];
  auto order = [&](const std::string& status) {
    return core.store.insertRaw(core.m("WorkOrder"), "tA",
                                {{"requestId", requestId}, {"deptId", "pd"}, {"sequence", 1}, {"status", status}})["id"];
  };
  order("returned");
  const std::string bounced = order("bounced");
  struct Case {
    const char* name;
    svc::Principal who;
    std::string id;
    const char* expected;
    const char* to;
    const char* error;
  };
  // In every case but the first, expected is the status the row really has, so the error comes
  // from the rule the case names. unsent has no work orders while the fixture's request has one
  // returned and one bounced, which tells "no department yet" apart from "a department still out".
  const Case cases[] = {
      {"status seen is stale", rao, requestId, "intake", "assembling", "ConditionalCheckFailed"},
      {"move the machine lacks", rao, requestId, "routed", "intake", "illegal request transition routed → intake"},
      {"responded by hand", clerk, assembling, "assembling", "responded", "when its response letter is sent"},
      {"closed by hand", rao, responded, "responded", "closed", "when its release is delivered or its appeal window ends"},
      {"deflected by hand", clerk, fresh, "intake", "deflected", "when its no-records letter is sent"},
      {"withdrawn without its clock event", rao, fresh, "intake", "withdrawn", "recorded as a clock event"},
      {"an intake clerk does not route", clerk, fresh, "intake", "routed",
       "Only a records access officer or an administrator may send a request to departments."},
      {"an administrator does not advance", admin, requestId, "routed", "assembling",
       "Only a records access officer or an intake clerk may advance a request to assembling."},
      {"supervisor may not move", supervisor, requestId, "routed", "assembling", "Not Authorized"},
      // only returned counts, as on the page: the bounced order holds the advance back
      {"a department still out", rao, requestId, "routed", "assembling", "Not every department has returned its records yet"},
      {"no department yet", clerk, unsent, "routed", "assembling", "Not sent to any department yet"},
      {"another tenant's request", otherTenant, requestId, "routed", "assembling", "not found"},
  };
  for (const auto& c : cases)
    EXPECT_NE(firstError(core.run(c.who, kMove, {{"r", c.id}, {"e", c.expected}, {"t", c.to}})).find(c.error), std::string::npos)
        << c.name;
  EXPECT_EQ(request()["status"], "routed");
  EXPECT_TRUE(eventsOf("request.status-moved").empty());

  // With both orders returned, the move refused above for a department still out goes through, and
  // an intake clerk may make it.
  core.store.update(core.m("WorkOrder"), "tA", {{"id", bounced}, {"status", "returned"}}, nullptr);
  auto ok = core.run(clerk, kMove, {{"r", requestId}, {"e", "routed"}, {"t", "assembling"}});
  ASSERT_FALSE(ok.contains("errors")) << ok.dump();
  EXPECT_EQ(request()["status"], "assembling");
  ASSERT_EQ(eventsOf("request.status-moved").size(), 1u);
  EXPECT_EQ(json::parse(eventsOf("request.status-moved")[0]["payloadJson"].get<std::string>()),
            (json{{"from", "routed"}, {"to", "assembling"}}));
  EXPECT_EQ(firstError(core.run(admin, kMove, {{"r", fresh}, {"e", "intake"}, {"t", "routed"}})), "");
}

}  // namespace
}  // namespace ledgrove::svctest
