// Appeals: logging one (its trail entry and the officer's notice), deciding it through the
// staff update or in one step for the outside reviewer, the files an overturn reopens,
// and revoking an outside reviewer's link.
#include "domain/request_clock.h"
#include "fixture.h"
#include "mail/letter_mail.h"
#include "ops/appeals/decision.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

const char* kCreateAppeal = "mutation ($in: CreateAppealInput!) { createAppeal(input: $in) { id status contested } }";
const char* kUpdateAppeal = "mutation ($in: UpdateAppealInput!) { updateAppeal(input: $in) { id status determinationReason } }";
const char* kAppealedRequestArrival = "2026-11-02T15:15:00.000Z";  // 10:15 in New York

// Runs the callback and returns the text of what it threw, or "" when it returned normally. The
// tests search that text for a fragment, and a search in "" finds nothing, so a call that wrongly
// succeeds fails the same assertion as one refused with the wrong message. Exceptions not derived
// from std::exception pass through.
std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

class Appeals : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialised in declaration order, and deps below takes
  // its parts from core while requestId inserts a row through it. GoogleTest builds a new fixture
  // object for each test, so these initialisers run again for every one.
  Core core;
  svc::Principal officer = withRoles(Core::user("tA", "ao1"), {"appeals-officer"});
  svc::Principal rao = withRoles(Core::user("tA", "rao1"), {"rao"});
  svc::Principal reviewer = withRoles(Core::user("tA", "rev1"), {"reviewer"});
  // Same role as officer but in tenant tB. A refusal this principal gets on a tA row therefore
  // comes from the tenant boundary and not from the role.
  svc::Principal theirs = withRoles(Core::user("tB", "ao2"), {"appeals-officer"});
  // For calls built by hand on the service functions, in decide() and the clock event test. The
  // other tests go through core.run, core.call or a wing, which bring their own dependencies.
  svc::Deps deps{core.store, core.model, core.objects, core.desk, core.recognition, svc::Clock{}, &core.content};
  svc::CustomOperation guestOp{svc::CustomOperation::Kind::Mutation, "magicLinkGuest", {}, false, false, {}};

  // Inserted while the fixture is being constructed, so a test body starts with one responded
  // request already stored.
  std::string requestId = newRequest();

  // Inserts a responded request with the starting clock fields newRequestClock derives from the
  // same arrival time, so arrivalAt and the stored clock agree. Rows inserted this way add no
  // Event, which is why auditTypes() can be compared with exact lists later on.
  std::string newRequest() {
    json fields = {{"status", "responded"}, {"arrivalAt", kAppealedRequestArrival}};
    fields.update(newRequestClock(kAppealedRequestArrival));
    return core.store.insertRaw(core.m("Request"), "tA", fields)["id"];
  }

  // Reads the stored row afresh, so assertions see what was persisted and not what an operation
  // answered. The result of get is dereferenced without a check: pass an id that exists in tA.
  json row(const char* model, const std::string& id) { return *core.store.get(core.m(model), "tA", id); }

  // Puts an appeal straight into the store in whatever status a test needs, with no trail entry,
  // desk notice or clock event. `more` is merged last, so it can add a field, such as
  // determinationKind, or replace a default, such as receivedAt.
  std::string appeal(const std::string& request, const std::string& status = "received", json more = json::object()) {
    json fields = {{"requestId", request}, {"status", status}, {"receivedAt", "2026-11-20"}, {"contested", "denial"}};
    fields.update(more);
    return core.store.insertRaw(core.m("Appeal"), "tA", fields)["id"];
  }

  // The name comes from the state, "cleared" giving "cleared.pdf", so a failed assertion that
  // prints the name shows which file it was. The file belongs to the fixture's requestId; one for
  // another request has to be inserted by hand.
  std::string file(const std::string& state, json more = json::object()) {
    json fields = {{"requestId", requestId}, {"name", state + ".pdf"}, {"state", state}};
    fields.update(more);
    return core.store.insertRaw(core.m("FileNode"), "tA", fields)["id"];
  }

  // The request's stored clock with the events given, as the service computes it.
  void storeClock(const std::string& request, const json& events) {
    // The events and the state computed from them are written together, because the tests expect
    // the stored state to equal a recomputation from the stored events. clockVersion is not among
    // the fields written.
    const json state = svc::computeRequestClock(nullptr, kAppealedRequestArrival, events, events.size());
    core.store.update(core.m("Request"), "tA",
                      {{"id", request}, {"clockEventsJson", events.dump()}, {"clockStateJson", state.dump()}}, nullptr);
  }

  // Keeps the order in which the store lists the entries. Comparisons with a whole vector
  // therefore check the sequence as well as the set, and an unexpected extra entry fails them too.
  std::vector<std::string> auditTypes() {
    std::vector<std::string> types;
    for (const auto& e : core.store.list(core.m("Event"), "tA", {}).rows) types.push_back(e["type"]);
    return types;
  }

  // Calls decideAppeal directly, without the updateAppeal mutation and its input parsing. This is
  // the one-step path; the decision's three values are kind, reason and date, in that order.
  json decide(const svc::Principal& who, const std::string& appealId, svc::AppealDecision d) {
    svc::Call call(deps, who, guestOp, json::object());
    return svc::decideAppeal(call, appealId, d);
  }
};

TEST_F(Appeals, LoggingAnAppealChecksItsValuesAndTellsTheAppealsOfficer) {
  struct Case {
    const char* name;
    svc::Principal who;
    json input;
    const char* error;
  };
  // The one valid input. The refused cases change a single thing about it, so the message that
  // comes back can be put down to that change.
  const json good = {{"requestId", requestId}, {"contested", "fees"}, {"receivedAt", "2026-11-20"}};
  // Merges top-level keys over a copy of `good`. It can replace or add a key but not remove one,
  // hence the separate lambda with erase() for the missing date.
  auto with = [&](json over) {
    json in = good;
    in.update(over);
    return in;
  };
  // This request exists, but in tenant tB. A caller from tA must get the same "not found" as for
  // an id that doesn't exist.
  const std::string otherTenantRequest = core.store.insertRaw(core.m("Request"), "tB", {{"status", "responded"}})["id"];
  // The errors are fragments, matched with find(). "2026-02-30" has the right form but is no
  // calendar day, so checking the pattern alone would let it through. 2020-01-02 lies before the
  // arrival on 2026-11-02. The reviewer sends the valid input, so that only the role can be the
  // reason for the refusal.
  const Case cases[] = {
      {"unknown ground", rao, with({{"contested", "mood"}}), "contested must be"},
      {"no received date", rao,
       [&] {
         json in = good;
         in.erase("receivedAt");
         return in;
       }(),
       "receivedAt must be a real date"},
      {"malformed date", rao, with({{"receivedAt", "2026-02-30"}}), "receivedAt must be a real date"},
      {"received before the request arrived", rao, with({{"receivedAt", "2020-01-02"}}), "before the request's arrival date"},
      {"received in the future", rao, with({{"receivedAt", "2999-01-04"}}), "The appeal's received date can't be in the future."},
      {"already decided", rao, with({{"status", "determined"}}), "a new appeal is received"},
      {"request of another tenant", rao, with({{"requestId", otherTenantRequest}}), "not found"},
      {"reviewer", reviewer, good, "Not Authorized"},
  };
  for (const auto& c : cases)
    EXPECT_NE(firstError(core.run(c.who, kCreateAppeal, {{"in", c.input}})).find(c.error), std::string::npos) << c.name;
  // Checked once after the whole loop: a row left by any of the refused cases would show here.
  EXPECT_TRUE(core.store.list(core.m("Appeal"), "tA", {}).rows.empty());

  auto answer = core.run(rao, kCreateAppeal, {{"in", good}});
  ASSERT_FALSE(answer.contains("errors")) << answer.dump();
  const std::string id = answer["data"]["createAppeal"]["id"];
  EXPECT_EQ(answer["data"]["createAppeal"]["status"], "received");
  // The order matters: the appeal's own entry comes before the clock's. The half-way failure test
  // further down relies on it when it refuses the second entry and expects the first to vanish.
  EXPECT_EQ(auditTypes(), (std::vector<std::string>{"appeal.received", "clock.event-recorded"}));
  // the appeal's receipt goes on the clock under its id and the request is flagged, in the same write
  const json request = row("Request", requestId);
  EXPECT_EQ(request["appealed"], true);
  EXPECT_EQ(request["clockVersion"], 1);
  const json events = json::parse(request["clockEventsJson"].get<std::string>());
  ASSERT_EQ(events.size(), 1u);
  // Compares the whole object, so an added or missing key fails. The appealId is what links the
  // clock event to its appeal when dates coincide.
  EXPECT_EQ(events[0], (json{{"type", "appeal-received"}, {"date", "2026-11-20"}, {"appealId", id}}));
  const json state = json::parse(request["clockStateJson"].get<std::string>());
  // The stored state must be what the stored events compute to. If one column were written without
  // the other, the deadlines shown would no longer follow from the events.
  EXPECT_EQ(state, svc::computeRequestClock(nullptr, kAppealedRequestArrival, events, 0));
  EXPECT_TRUE(state.contains("appealDeterminationDue")) << state.dump();
  const auto desk = core.store.list(core.m("DeskEvent"), "tA", {}).rows;
  ASSERT_EQ(desk.size(), 1u);
  EXPECT_EQ(desk[0]["type"], "appeal.received");
  EXPECT_EQ(desk[0]["appealId"], id);
  EXPECT_EQ(desk[0]["deepLink"], "/appeals/" + id);
  svc::DeskAudience audience;
  bool officerHears = false;
  // Added after the first appeal, so the notice it hears is the second one's. It writes to a local
  // by reference; a notice published after this test body ended would write to a dead variable.
  core.desk.listen([&](const std::string&, const json&, const svc::DeskAudience& a) { audience = a; });
  const std::string second = core.run(rao, kCreateAppeal, {{"in", good}})["data"]["createAppeal"]["id"];
  officerHears = audience.concerns(officer);
  // a second appeal of the same day keeps its own cycle
  const json both = json::parse(row("Request", requestId)["clockEventsJson"].get<std::string>());
  // The same input sent twice is not treated as a duplicate. It gives two events with equal type
  // and date that differ in appealId alone.
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1]["appealId"], second);
  EXPECT_TRUE(officerHears);
  EXPECT_FALSE(audience.concerns(rao));  // the one who logged it
}

TEST_F(Appeals, TheStaffUpdateDecidesAReceivedAppealOnceWithCheckedValues) {
  const std::string id = appeal(requestId);
  // The reason is padded with spaces on purpose: the accepted update below must store it trimmed.
  // "reversed" is chosen because an overturn also has to reopen the cleared file created further
  // down.
  const json decision = {{"id", id},
                         {"status", "determined"},
                         {"determinationKind", "reversed"},
                         {"determinationReason", "  Records 3 and 4 are not exempt.  "},
                         {"determinedAt", "2026-12-01"}};
  auto with = [&](json over) {
    json in = decision;
    in.update(over);
    return in;
  };
  const std::string remanded = appeal(requestId, "remanded");
  // Must exist before the decision, since reopening acts on the request's files as part of
  // deciding.
  const std::string cleared = file("cleared");
  struct Case {
    const char* name;
    svc::Principal who;
    json input;
    const char* error;
  };
  // Two rules about shape meet here. Decision fields are refused unless the status moves to
  // determined, and a Committee copy date can't travel with a decision, though it is accepted
  // alone. The impossible copy date is therefore sent without a status, so that it reaches its own
  // date check and not the decision's.
  const Case cases[] = {
      {"back to received", officer, with({{"status", "received"}}), "only to determined"},
      {"a kind without the status", officer, {{"id", id}, {"determinationKind", "affirmed"}}, "only to determined"},
      {"unknown kind", officer, with({{"determinationKind", "remanded"}}), "affirmed, reversed or partial"},
      {"blank reason", officer, with({{"determinationReason", " \n "}}), "explain your decision"},
      {"impossible date", officer, with({{"determinedAt", "2026-02-30"}}), "real date"},
      {"no date", officer,
       [&] {
         json in = decision;
         in.erase("determinedAt");
         return in;
       }(),
       "real date"},
      {"remanded appeal", officer, with({{"id", remanded}}), "not waiting for a decision"},
      {"impossible copy date", officer, {{"id", id}, {"coogAppealSentAt", "2026-02-30"}}, "coogAppealSentAt must be a real date"},
      {"a copy date with the decision", officer, with({{"coogAppealSentAt", "2026-12-01"}}), "decision is recorded on its own"},
      {"reviewer", reviewer, decision, "Not Authorized"},
      {"another tenant", theirs, decision, "not found"},
  };
  for (const auto& c : cases)
    EXPECT_NE(firstError(core.run(c.who, kUpdateAppeal, {{"in", c.input}})).find(c.error), std::string::npos) << c.name;
  // None of the refusals may have moved the appeal, otherwise the accepted decision that follows
  // would meet "already decided".
  EXPECT_EQ(row("Appeal", id)["status"], "received");

  auto answer = core.run(officer, kUpdateAppeal, {{"in", decision}});
  ASSERT_FALSE(answer.contains("errors")) << answer.dump();
  EXPECT_EQ(answer["data"]["updateAppeal"]["determinationReason"], "Records 3 and 4 are not exempt.");
  // the staff decision is the outside reviewer's path: its clock event and an overturn's reopened file come with it
  // and its letter to the appellant, kept (this service has no mail set up) with its entry
  EXPECT_EQ(auditTypes(),
            (std::vector<std::string>{"clock.event-recorded", "appeal.determined", "file.reopened-by-appeal", "letter.sent"}));
  const json events = json::parse(row("Request", requestId)["clockEventsJson"].get<std::string>());
  // One event and not two: the appeal was inserted straight into the store, so no appeal-received
  // event came before the determination.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0],
            (json{{"type", "appeal-determined"}, {"date", "2026-12-01"}, {"determinationKind", "reversed"}, {"appealId", id}}));
  EXPECT_EQ(row("FileNode", cleared)["reopenedByAppealId"], id);
  EXPECT_NE(
      firstError(core.run(officer, kUpdateAppeal, {{"in", with({{"determinationKind", "affirmed"}})}})).find("already decided"),
      std::string::npos);
  // the copies owed to the Committee move both ways on a decided appeal
  EXPECT_EQ(firstError(core.run(officer, kUpdateAppeal, {{"in", {{"id", id}, {"coogDeterminationSentAt", "2026-12-02"}}}})), "");
  // Sending null clears the date again, as opposed to leaving the field out. Both updates also
  // show that a decided appeal still accepts copy dates although its decision is closed.
  EXPECT_EQ(firstError(core.run(officer, kUpdateAppeal, {{"in", {{"id", id}, {"coogDeterminationSentAt", nullptr}}}})), "");
  EXPECT_TRUE(row("Appeal", id)["coogDeterminationSentAt"].is_null());
}

TEST_F(Appeals, ADecisionIsMailedToTheAppellantOnceOrKeptForARecordsOfficer) {
  // A second wing with mail set up. Decisions must go through its ops to be mailed; core.run uses
  // the fixture's own wing, where the letter is kept without being sent.
  MailingWing mailing{core};
  svc::OperationWing& ops = mailing.ops;
  // the letter is signed with the agency's name
  core.store.insertRaw(core.m("Tenant"), "tA", {{"id", "tA"}, {"name", "Village of Demo"}});
  // The letter draws on these fields: name and address make the To line, and displayId is the
  // reference number quoted in the text.
  core.store.update(
      core.m("Request"), "tA",
      {{"id", requestId}, {"displayId", "REQ-2026-0301"}, {"requesterName", "Pat Doe"}, {"requesterEmail", "pat@example.org"}},
      nullptr);
  // Decides as affirmed, so no file is reopened and the letter is the side effect under test. It
  // goes through writeModel, the entry point for generated model writes, with the same input shape
  // as the mutation.
  const auto decideBy = [&](const std::string& id) {
    ops.writeModel(officer, "updateAppeal", core.m("Appeal"), svc::OperationWing::ModelWrite::Update,
                   {{"input",
                     {{"id", id},
                      {"status", "determined"},
                      {"determinationKind", "affirmed"},
                      {"determinationReason", "The memo is deliberative."},
                      {"determinedAt", "2026-12-01"}}}});
  };
  const auto mails = [&] { return mailing.mails(); };
  // Filters by appeal because both appeals belong to one request and their letters share a table.
  // Without the filter the second count would include the first letter.
  const auto lettersOf = [&](const std::string& appealId) {
    std::vector<json> out;
    for (const auto& l : core.store.list(core.m("Letter"), "tA", {}).rows)
      if (l.value("appealId", "") == appealId) out.push_back(l);
    return out;
  };

  const std::string filed = appeal(requestId);
  decideBy(filed);
  const auto sent = mails();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("To: \"Pat Doe\" <pat@example.org>"), std::string::npos) << sent[0];
  // Shows the stored values turned into prose: receivedAt "2026-11-20" becomes "November 20,
  // 2026", and in the next check the kind "affirmed" becomes "the denial is upheld".
  EXPECT_NE(sent[0].find("received by this agency on November 20, 2026 and concerning request reference number REQ-2026-0301."),
            std::string::npos)
      << sent[0];
  EXPECT_NE(sent[0].find("the agency's determination is as follows: the denial is upheld."), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("The memo is deliberative."), std::string::npos) << sent[0];
  const auto kept = lettersOf(filed);
  // A mailed letter is stored as well, so the record of what was sent does not depend on the mail
  // system.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["kind"], "appeal-determination");
  EXPECT_EQ(kept[0]["deliveryState"], "sent");

  // filed by someone other than the requester: no address on record, so a records officer sends it
  const std::string byOther = appeal(requestId, "received", {{"appellant", "Lee Kim"}, {"receivedAt", "2026-11-21"}});
  decideBy(byOther);
  // Still the one mail from the first decision. The requester's address is on the request, but it
  // must not be used when somebody else filed the appeal.
  EXPECT_EQ(mails().size(), 1u);
  const auto queued = lettersOf(byOther);
  ASSERT_EQ(queued.size(), 1u);
  // The decision itself succeeds even though its letter can't be mailed. "failed" with the detail
  // below marks a letter that a person has to send.
  EXPECT_EQ(queued[0]["deliveryState"], "failed");
  EXPECT_EQ(queued[0]["deliveryDetail"], "the appellant has no email address on record: a records officer sends this letter");
  // rfind with position 0 tests for a prefix. The greeting must take the appellant's name from the
  // appeal and not the requester's from the request.
  EXPECT_EQ(queued[0]["body"].get<std::string>().rfind("Dear Lee Kim,", 0), 0u);
}

TEST_F(Appeals, AnOverturnReopensOnlyDecidedFilesOfItsOwnRequest) {
  // Three appeals of one request in different states. They are inserted already decided, so no
  // decision logic has run and the cleared file is still cleared when requeueOnAppeal is called.
  const std::string reversed = appeal(requestId, "determined", {{"determinationKind", "reversed"}});
  const std::string affirmed = appeal(requestId, "determined", {{"determinationKind", "affirmed"}});
  const std::string undecided = appeal(requestId);
  const std::string otherRequest = newRequest();
  const std::string cleared = file("cleared");
  // Same tenant and a state that could be reopened, so the only thing wrong with this file is the
  // request it belongs to.
  const std::string foreign = core.store.insertRaw(core.m("FileNode"), "tA",
                                                   {{"requestId", otherRequest}, {"name", "x.pdf"}, {"state", "cleared"}})["id"];
  struct Case {
    const char* name;
    std::string appealId, fileId;
    const char* error;
  };
  // The files in the table are created while the array is being built. The first two cases fail on
  // the appeal with a good file, the later ones on the file with a good appeal.
  const Case cases[] = {
      {"affirmed", affirmed, cleared, "was not overturned"},
      {"undecided", undecided, cleared, "was not overturned"},
      {"another request's file", reversed, foreign, "not a file of the appealed request"},
      {"still pending", reversed, file("internal_pending_review"), "only cleared, redacted"},
      {"waiting for black-out", reversed, file("needs_redaction"), "only cleared, redacted"},
      {"discarded", reversed, file("discarded"), "only cleared, redacted"},
      {"no such file", reversed, "nope", "not found"},
  };
  for (const auto& c : cases)
    EXPECT_NE(messageOf([&] {
                core.call(officer, "requeueOnAppeal", {{"appealId", c.appealId}, {"fileId", c.fileId}});
              }).find(c.error),
              std::string::npos)
        << c.name;
  EXPECT_NE(messageOf([&] {
              core.call(reviewer, "requeueOnAppeal", {{"appealId", reversed}, {"fileId", cleared}});
            }).find("Not Authorized"),
            std::string::npos);
  // Placed before the successful call, so it covers the refusals alone.
  EXPECT_TRUE(auditTypes().empty());

  const json answer = core.call(officer, "requeueOnAppeal", {{"appealId", reversed}, {"fileId", cleared}});
  EXPECT_EQ(answer["state"], "internal_pending_review");
  // The file keeps the id of the appeal that reopened it. The one-step decision below relies on
  // this mark to leave a file alone once it has been decided again.
  EXPECT_EQ(row("FileNode", cleared)["reopenedByAppealId"], reversed);
  EXPECT_EQ(auditTypes(), std::vector<std::string>{"file.reopened-by-appeal"});
  // a reopened file is pending again, so a second call is refused
  EXPECT_NE(messageOf([&] {
              core.call(officer, "requeueOnAppeal", {{"appealId", reversed}, {"fileId", cleared}});
            }).find("only cleared"),
            std::string::npos);
}

TEST_F(Appeals, DecidingInOneStepKeepsTwoAppealsOfOneDayApartAndReopensTheOverturnedFiles) {
  const std::string first = appeal(requestId);
  const std::string second = appeal(requestId);
  // Both receipts carry the same date, so appealId is the only thing that tells the cycles apart.
  // Their order here fixes the indexes used below: cycle 0 is the first appeal, cycle 1 the
  // second.
  storeClock(requestId, json::array({{{"type", "denial"}, {"date", "2026-11-05"}},
                                     {{"type", "appeal-received"}, {"date", "2026-11-20"}, {"appealId", first}},
                                     {{"type", "appeal-received"}, {"date", "2026-11-20"}, {"appealId", second}}}));
  const std::string cleared = file("cleared"), withheld = file("withheld"), redacted = file("redacted");
  // Three states an overturn must leave alone: still under review, waiting for black-out, and
  // discarded.
  const std::string pending = file("internal_pending_review"), blackout = file("needs_redaction"), gone = file("discarded");
  // Stands for a file this same appeal reopened earlier and that was then cleared again. Deciding
  // the appeal must not undo that newer decision.
  const std::string redecided = file("cleared", {{"reopenedByAppealId", second}});

  // refused before anything is written
  EXPECT_NE(messageOf([&] { decide(officer, second, {"reversed", "  ", "2026-12-01"}); }).find("explain"), std::string::npos);
  EXPECT_NE(messageOf([&] { decide(officer, second, {"reversed", "why", ""}); }).find("real date"), std::string::npos);
  EXPECT_NE(messageOf([&] { decide(officer, second, {"", "why", "2026-12-01"}); }).find("affirmed, reversed"), std::string::npos);
  EXPECT_TRUE(auditTypes().empty());

  // The second appeal is decided first on purpose. Code that matched cycles by date, or took the
  // earliest open one, would close cycle 0 and fail the checks below.
  const json decided = decide(officer, second, {"reversed", " Not exempt. ", "2026-12-01"});
  EXPECT_EQ(decided["status"], "determined");
  EXPECT_EQ(decided["determinationReason"], "Not exempt.");

  const json request = row("Request", requestId);
  const json events = json::parse(request["clockEventsJson"].get<std::string>());
  // The three stored events plus the determination, which is appended at the end, hence index 3.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(
      events[3],
      (json{{"type", "appeal-determined"}, {"date", "2026-12-01"}, {"determinationKind", "reversed"}, {"appealId", second}}));
  const json state = json::parse(request["clockStateJson"].get<std::string>());
  EXPECT_EQ(state, svc::computeRequestClock(nullptr, kAppealedRequestArrival, events, events.size()));
  ASSERT_EQ(state["appealCycles"].size(), 2u);
  EXPECT_TRUE(state["appealCycles"][0]["open"].get<bool>());  // the first appeal still waits
  EXPECT_FALSE(state["appealCycles"][1]["open"].get<bool>());
  // The reversal dated Tuesday 2026-12-01 gives a corrected response due on Monday 2026-12-07.
  EXPECT_EQ(state["correctedResponseDue"]["date"], "2026-12-07");
  EXPECT_EQ(request["clockVersion"], 1);

  for (const auto& id : {cleared, withheld, redacted}) {
    EXPECT_EQ(row("FileNode", id)["state"], "internal_pending_review") << row("FileNode", id)["name"];
    EXPECT_EQ(row("FileNode", id)["reopenedByAppealId"], second);
  }
  // This state is also the one reopened files end in, so it can't show whether the file was
  // touched. The count of three reopening entries below settles that: cleared, withheld and
  // redacted account for them.
  EXPECT_EQ(row("FileNode", pending)["state"], "internal_pending_review");
  EXPECT_EQ(row("FileNode", blackout)["state"], "needs_redaction");
  EXPECT_EQ(row("FileNode", gone)["state"], "discarded");
  EXPECT_EQ(row("FileNode", redecided)["state"], "cleared");
  auto types = auditTypes();
  EXPECT_EQ(std::count(types.begin(), types.end(), "file.reopened-by-appeal"), 3);
  EXPECT_EQ(std::count(types.begin(), types.end(), "appeal.determined"), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), "clock.event-recorded"), 1);

  EXPECT_NE(messageOf([&] {
              decide(officer, second, {"affirmed", "again", "2026-12-02"});
            }).find("already decided"),
            std::string::npos);
  // the first appeal, decided the same day, gets its own determination
  decide(officer, first, {"affirmed", "Exempt under 87(2)(b).", "2026-12-01"});
  // Closing cycle 0 with its own kind shows that the second appeal's "reversed" did not spill over
  // to an appeal decided on the same date.
  const json after = json::parse(row("Request", requestId)["clockStateJson"].get<std::string>());
  EXPECT_FALSE(after["appealCycles"][0]["open"].get<bool>());
  EXPECT_EQ(after["appealCycles"][0]["determinationKind"], "affirmed");
}

TEST_F(Appeals, ADecisionWhoseClockCannotBeWrittenLeavesEverythingAsItWas) {
  const std::string id = appeal(requestId);
  const std::string cleared = file("cleared");
  // Makes the stored event list unreadable, so the decision fails at the clock. "reversed" is used
  // because it has the most to leave untouched: the appeal, the files and the trail.
  core.store.update(core.m("Request"), "tA", {{"id", requestId}, {"clockEventsJson", "not a list"}}, nullptr);
  EXPECT_NE(messageOf([&] {
              decide(officer, id, {"reversed", "Not exempt.", "2026-12-01"});
            }).find("cannot be read"),
            std::string::npos);
  EXPECT_EQ(row("Appeal", id)["status"], "received");
  EXPECT_EQ(row("FileNode", cleared)["state"], "cleared");
  EXPECT_TRUE(auditTypes().empty());
}

TEST_F(Appeals, LoggingAnAppealThatFailsHalfWayLeavesNothingAndTheRetryMakesOne) {
  const json before = row("Request", requestId);
  const json input = {{"requestId", requestId}, {"contested", "denial"}, {"receivedAt", "2026-11-20"}};
  {
    // the clock's trail entry fails inside SQLite, after the appeal row and its own entry were written
    auto db = core.pool.acquire();
    // The WHEN clause lets the appeal.received entry through and stops the clock's. RAISE(ABORT)
    // undoes the failing statement but leaves the transaction open, so the empty tables checked
    // below depend on the service rolling back its earlier writes.
    db->exec(
        "CREATE TRIGGER refuse_clock_entry BEFORE INSERT ON \"m_Event\" WHEN NEW.\"type\" = 'clock.event-recorded' "
        "BEGIN SELECT RAISE(ABORT, 'clock entry refused'); END");
  }
  EXPECT_NE(firstError(core.run(rao, kCreateAppeal, {{"in", input}})), "");
  EXPECT_TRUE(core.store.list(core.m("Appeal"), "tA", {}).rows.empty());
  EXPECT_TRUE(auditTypes().empty());
  EXPECT_TRUE(core.store.list(core.m("DeskEvent"), "tA", {}).rows.empty());
  const json after = row("Request", requestId);
  // A field missing from the row reads as null on both sides, so a flag that was not set before
  // must still be unset or null now.
  for (const char* field : {"appealed", "clockEventsJson", "clockStateJson", "clockVersion"})
    EXPECT_EQ(after.value(field, json(nullptr)), before.value(field, json(nullptr))) << field;

  core.pool.acquire()->exec("DROP TRIGGER refuse_clock_entry");
  ASSERT_EQ(firstError(core.run(rao, kCreateAppeal, {{"in", input}})), "");
  EXPECT_EQ(core.store.list(core.m("Appeal"), "tA", {}).rows.size(), 1u);
  // One event and not two: the failed attempt left nothing in the list that the retry would have
  // added to.
  EXPECT_EQ(json::parse(row("Request", requestId)["clockEventsJson"].get<std::string>()).size(), 1u);
}

TEST_F(Appeals, AClockEventNamingAnAppealNamesOneOfThisRequest) {
  // An appeal that exists in the same tenant but hangs on a second request, so neither a missing
  // row nor the tenant check can explain the refusal.
  const std::string elsewhere = appeal(newRequest());
  const json request = row("Request", requestId);
  const json events = json::array({{{"type", "appeal-received"}, {"date", "2026-11-20"}, {"appealId", elsewhere}}});
  EXPECT_NE(messageOf([&] {
              svc::Call call(deps, officer, guestOp, json::object());
              call.write([&] { return svc::appendServiceClockEvent(call, request, events[0]); });
            }).find("not an appeal of this request"),
            std::string::npos);
}

TEST_F(Appeals, RevokingALinkEndsItForGoodWithinTheCallersTenant) {
  const std::string appealId = appeal(requestId);
  // Stored as already bound, meaning revocation is tried on a link in use and not just on one
  // freshly issued.
  const std::string link = core.store.insertRaw(
      core.m("MagicLinkSession"), "tA", {{"appealId", appealId}, {"email", "counsel@example.org"}, {"status", "bound"}})["id"];
  EXPECT_NE(messageOf([&] {
              core.call(officer, "revokeMagicLink", {{"op", "extend"}, {"sessionId", link}});
            }).find("op must be revoke"),
            std::string::npos);
  EXPECT_NE(messageOf([&] {
              core.call(theirs, "revokeMagicLink", {{"op", "revoke"}, {"sessionId", link}});
            }).find("not found"),
            std::string::npos);
  EXPECT_NE(messageOf([&] {
              core.call(reviewer, "revokeMagicLink", {{"op", "revoke"}, {"sessionId", link}});
            }).find("Not Authorized"),
            std::string::npos);
  // Checked after the three refusals (wrong op, other tenant, wrong role) and before the first
  // revocation that is allowed.
  EXPECT_EQ(row("MagicLinkSession", link)["status"], "bound");
  EXPECT_EQ(core.call(officer, "revokeMagicLink", {{"op", "revoke"}, {"sessionId", link}})["status"], "revoked");
  // Repeating the call is accepted and gives the same answer, so a caller can retry without first
  // asking for the link's status.
  EXPECT_EQ(core.call(officer, "revokeMagicLink", {{"op", "revoke"}, {"sessionId", link}})["status"], "revoked");
  EXPECT_EQ(row("MagicLinkSession", link)["status"], "revoked");
}

}  // namespace
}  // namespace ledgrove::svctest
