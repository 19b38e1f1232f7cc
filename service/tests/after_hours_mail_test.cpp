// What the deadline sweep mails on its own, with a replaceable clock and the outbox:
// reminders by quiet hours and by stage, late notices by the escalation chain, the
// morning digest, away cover, who owns a request nobody owns, and sent-once over restarts.
#include <fstream>
#include <sstream>

#include "domain/deadline_sweep.h"
#include "domain/staff_notices.h"
#include "mail/letter_mail.h"

#include "fixture.h"

namespace ledgrove::svctest {
namespace {

using namespace std::chrono;
using svc::Json;

// timegm reads the fields as UTC, so the machine's own zone cannot shift the test clock. The text
// must have whole seconds and a closing Z, the form every value of now has here.
system_clock::time_point sweepInstant(const std::string& iso) {
  // strptime sets the fields its format names, so the others have to start at zero.
  std::tm tm{};
  strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  return system_clock::from_time_t(timegm(&tm));
}

struct OutboxMail {
  std::string to, subject, body;
};

// A sent message's headers as written, its quoted-printable body decoded.
OutboxMail readOutboxMail(const std::string& text) {
  // The leading line break keeps a name from matching in the middle of a line. A missing header
  // gives an empty string, and a value ends at its first line break.
  auto header = [&](const std::string& name) {
    const auto at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos) return std::string();
    // Four is the line break, the colon and the space: for "To" the match is 6 characters long, so
    // the value starts at at + 6.
    const auto start = at + name.size() + 4;
    return text.substr(start, text.find("\r\n", start) - start);
  };
  // The body starts after the first blank line, past its 4 characters.
  std::string body, raw = text.substr(text.find("\r\n\r\n") + 4);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Dropping the carriage return leaves plain newlines in the decoded body.
    if (raw[i] == '\r') continue;
    // An equals sign at the end of a line is a soft break that joins two lines. It must be caught
    // before the hex case, where stoi would throw on a line break. The index moves to the newline
    // and the loop then steps past it.
    if (raw[i] == '=' && i + 1 < raw.size() && raw[i + 1] == '\r') {
      i += 2;
      continue;
    }
    // Each =XX gives one byte, so a character of two UTF-8 bytes, such as the middle dot the
    // digest test looks for, comes back over two turns of the loop.
    if (raw[i] == '=' && i + 2 < raw.size()) {
      body += char(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
      i += 2;
      continue;
    }
    body += raw[i];
  }
  std::string to = header("To");
  if (auto lt = to.find('<'); lt != std::string::npos) to = to.substr(lt + 1, to.find('>') - lt - 1);
  return {to, header("Subject"), body};
}

// Tests insert rows, set now, call sweepOnce and read what sent() finds in the outbox. Members are
// built in the order written: outbox needs core, and mail needs outbox.
struct AfterHours : ::testing::Test {
  Core core;
  std::string now = "2026-11-10T15:00:00Z";  // Tuesday 10:00 in New York; the 11th is Veterans Day
  // The sweep gets the address of this string, so it has to outlive the sweep; the desk links in
  // the mails begin with it.
  std::string origin = "https://desk.example";
  std::filesystem::path outbox = core.dir.path() / "outbox";
  svc::LetterMail mail{[this] {
    svc::MailSettings s;
    s.outboxDir = outbox;
    return s;
  }()};
  // Declared before sweep so that it is destroyed after it, as the sweep is given a raw pointer to
  // it.
  std::unique_ptr<svc::StaffNotices> notices;
  std::unique_ptr<svc::DeadlineSweep> sweep;

  // The tenant must be stored before a sweep runs: its zone decides which day it is for due dates
  // and when the morning starts.
  void SetUp() override {
    core.store.insertRaw(core.m("Tenant"), "t1", {{"name", "Village of One"}, {"timezone", "America/New_York"}});
    start();
  }
  // (Re)starts the service's sweeping side over the same data, as a restart does.
  void start() {
    // The old sweep goes first, because it was given a pointer to the notices object that the next
    // line replaces.
    sweep.reset();
    notices = std::make_unique<svc::StaffNotices>(core.store, core.model, &mail);
    // The clock reads now at every call, so a test moves time by assigning the string, with no
    // restart.
    sweep = std::make_unique<svc::DeadlineSweep>(
        core.store, core.model, core.desk, [this] { return sweepInstant(now); },
        svc::SweepOutlets{notices.get(), &origin, &core.objects, &core.content});
  }
  std::string member(const std::string& userId, Json roles, Json extra = Json::object()) {
    Json fields = {{"userId", userId}, {"email", userId + "@one.example"}, {"roles", roles}, {"status", "active"}};
    // Keys in extra replace the defaults, which is how a test makes a member deactivated or
    // invited.
    fields.update(extra);
    return core.store.insertRaw(core.m("Membership"), "t1", fields)["id"];
  }
  std::string request(Json fields) { return core.store.insertRaw(core.m("Request"), "t1", std::move(fields))["id"]; }
  // Every mail sent since the last call, by recipient then subject.
  std::vector<OutboxMail> sent() {
    std::vector<OutboxMail> out;
    // The folder may not exist before the first mail, and iterating over a missing folder would
    // throw.
    if (std::filesystem::exists(outbox))
      for (const auto& e : std::filesystem::directory_iterator(outbox)) {
        // insert reports false for a name already seen. The set belongs to the fixture, not to the
        // services, so after start() a mail still counts as new only if its file is.
        if (!known.insert(e.path().filename().string()).second) continue;
        std::ifstream in(e.path());
        std::stringstream s;
        s << in.rdbuf();
        out.push_back(readOutboxMail(s.str()));
      }
    // Directory order is unspecified; sorting lets the tests compare whole lists.
    std::sort(out.begin(), out.end(),
              [](const OutboxMail& a, const OutboxMail& b) { return std::tie(a.to, a.subject) < std::tie(b.to, b.subject); });
    return out;
  }
  std::vector<std::string> recipients(const std::vector<OutboxMail>& mails) {
    std::vector<std::string> out;
    for (const auto& m : mails) out.push_back(m.to);
    return out;
  }
  std::set<std::string> known;  // outbox files already read
};

// This calls the rule directly, without a sweep. In November Chicago is 6 hours behind UTC and New
// York 5, so 04:30Z is 22:30 in Chicago. The window from 21:00 to 07:00 runs over midnight, so
// being quiet cannot simply mean later than the start and earlier than the end.
TEST(QuietHours, AWindowInTheMembersZoneOrTheAgencysWhenTheirsIsUnknown) {
  struct Case {
    const char *start, *end, *zone, *at;
    bool quiet;
  } cases[] = {
      {"21:00", "07:00", "America/Chicago", "2026-11-11T04:30:00Z", true},   // 22:30 there
      {"21:00", "07:00", "America/Chicago", "2026-11-11T13:00:00Z", false},  // 07:00: the end is not quiet
      {"21:00", "07:00", "America/Chicago", "2026-11-11T03:00:00Z", true},   // 21:00: the start is
      {"12:00", "13:00", "America/New_York", "2026-11-11T17:30:00Z", true},  // a window within the day
      {"12:00", "13:00", "America/New_York", "2026-11-11T18:30:00Z", false},
      {"22:00", "22:00", "America/New_York", "2026-11-11T03:00:00Z", false},  // equal times: off
      {"", "07:00", "America/New_York", "2026-11-11T10:00:00Z", false},       // one time missing: off
      {"21:00", "07:00", "", "2026-11-11T03:30:00Z", true},                   // no zone: the agency's (22:30 New York)
      {"21:00", "07:00", "Mars/Olympus", "2026-11-11T03:30:00Z", true},       // an unknown one: the agency's
  };
  for (const auto& c : cases) {
    // The same three fields a membership row carries. For the case with no start time it is 05:00
    // in New York, which would be quiet if an empty start were read as midnight.
    const Json m = {{"quietHoursStart", c.start}, {"quietHoursEnd", c.end}, {"quietHoursTz", c.zone}};
    EXPECT_EQ(svc::inQuietHours(m, c.at, "America/New_York"), c.quiet) << c.start << "-" << c.end << " " << c.zone << " " << c.at;
  }
}

// It is the 10th and the request is due on the 12th, so a reminder is owed but nothing is late.
// Only the assigned officer may hear of it: bob has the same role and sue is a supervisor, and
// neither gets a mail.
TEST_F(AfterHours, AReminderGoesToItsOfficerOnceWithTheReferenceAndTheDeskLink) {
  member("ann", {"rao"}, {{"displayName", "Ann Lee"}});
  member("bob", {"rao"});
  member("sue", {"supervisor"});
  // This member has turned mail off. The request assigned to them below must produce no mail, and
  // must not pass to the other officers instead.
  member("quiet", {"rao"}, {{"emailNotifications", false}});
  // The row id is kept because the desk link ends in it, while the subject and text use the
  // displayId.
  const auto soon = request({{"status", "routed"},
                             {"displayId", "REQ-2026-0007"},
                             {"requesterName", "Pat Doe"},
                             {"substantiveResponseDue", "2026-11-12"},
                             {"assignedRao", "ann"}});
  request({{"status", "routed"}, {"substantiveResponseDue", "2026-11-13"}, {"assignedRao", "quiet"}});

  sweep->sweepOnce();
  const auto mails = sent();
  ASSERT_EQ(recipients(mails), std::vector<std::string>{"ann@one.example"});
  EXPECT_EQ(mails[0].subject, "Coming due: REQ-2026-0007 on 2026-11-12");
  EXPECT_NE(mails[0].body.find("Hello Ann Lee,"), std::string::npos);
  EXPECT_NE(mails[0].body.find("The response to request REQ-2026-0007 from Pat Doe is due on 2026-11-12."), std::string::npos);
  EXPECT_NE(mails[0].body.find("https://desk.example/requests/" + soon), std::string::npos) << mails[0].body;

  // later passes that day, and after a restart, send nothing again
  now = "2026-11-10T18:00:00Z";
  sweep->sweepOnce();
  // Both service objects are rebuilt here, so what was already sent has to be known from the
  // stored data, not from their memory.
  start();
  sweep->sweepOnce();
  EXPECT_TRUE(sent().empty());
}

// The officer is found by role: cal is in assignedRao but holds only intake-clerk, so the chase
// goes to ann, the one member with rao.
TEST_F(AfterHours, ADepartmentsChaseGoesToItsRespondersAndTheRequestsOfficerNotTheClerkWhoLoggedIt) {
  // The id is kept because a responder's deptScope lists department ids, not names.
  const std::string works = core.store.insertRaw(core.m("Department"), "t1", {{"name", "Department of Public Works"}})["id"];
  const std::string police = core.store.insertRaw(core.m("Department"), "t1", {{"name", "Police Department"}})["id"];
  member("ann", {"rao"});
  member("cal", {"intake-clerk"});
  member("dee", {"dept-responder"}, {{"deptScope", {works}}});
  // Same role but another department, so no chase.
  member("pol", {"dept-responder"}, {{"deptScope", {police}}});
  // the clerk who logged it is kept as its owner; the chase is the records officer's
  const auto logged = request({{"status", "routed"}, {"displayId", "REQ-2026-0021"}, {"assignedRao", "cal"}});
  core.store.insertRaw(
      core.m("WorkOrder"), "t1",
      {{"requestId", logged}, {"deptId", works}, {"sequence", 1}, {"status", "in_progress"}, {"internalDue", "2026-11-12"}});

  sweep->sweepOnce();
  const auto mails = sent();
  ASSERT_EQ(recipients(mails), (std::vector<std::string>{"ann@one.example", "dee@one.example"}));
  EXPECT_EQ(mails[0].subject, "Coming due: REQ-2026-0021 on 2026-11-12 (Department of Public Works)");
  EXPECT_NE(
      mails[0].body.find("The department's work on request REQ-2026-0021 (Department of Public Works) is due on 2026-11-12."),
      std::string::npos)
      << mails[0].body;
  // The name ends in an s, so the text must not form a possessive from it.
  EXPECT_EQ(mails[0].body.find("Works's"), std::string::npos);
}

// Two clocks matter here. The agency's date in New York decides what is due or late, while the
// member's own time in Chicago decides whether a routine mail has to wait.
TEST_F(AfterHours, QuietHoursHoldARoutineReminderUntilTheyEndButNeverAnOverdueNotice) {
  // 21:00 to 07:00 in Chicago: 22:30 there is 04:30Z, 23:30 on the 10th in New York
  member("ann", {"rao"}, {{"quietHoursStart", "21:00"}, {"quietHoursEnd", "07:00"}, {"quietHoursTz", "America/Chicago"}});
  // Still the 10th for the agency, so the request due on the 9th is on its first overdue day. The
  // other two are due in three and two days and are held.
  now = "2026-11-11T04:30:00Z";
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0001"}, {"substantiveResponseDue", "2026-11-13"}, {"assignedRao", "ann"}});
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0002"}, {"substantiveResponseDue", "2026-11-09"}, {"assignedRao", "ann"}});
  const auto answered = request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0003"}, {"substantiveResponseDue", "2026-11-12"}, {"assignedRao", "ann"}});

  sweep->sweepOnce();
  auto mails = sent();
  ASSERT_EQ(mails.size(), 1u);  // the overdue reminder (which stands for the first late notice too)
  EXPECT_EQ(mails[0].subject, "Overdue: REQ-2026-0002");

  // 06:59 in Chicago: still quiet for the reminder, but the day's late notice goes; 07:00: the held reminder goes, once
  now = "2026-11-11T12:59:00Z";
  // 07:59 in New York on the 11th, a new agency day, so the next late notice is owed and goes out
  // inside the member's quiet hours.
  sweep->sweepOnce();
  mails = sent();
  ASSERT_EQ(mails.size(), 1u);
  // The date named is the first overdue day, the day after the due date of the 9th.
  EXPECT_EQ(mails[0].subject, "Late request: REQ-2026-0002 has been overdue since 2026-11-10");
  // a held reminder whose request closed meanwhile is not sent at all
  core.store.update(core.m("Request"), "t1", {{"id", answered}, {"status", "withdrawn"}}, nullptr);
  now = "2026-11-11T13:00:00Z";
  sweep->sweepOnce();
  mails = sent();
  // Two reminders were held; the withdrawn request's is dropped at delivery, which leaves one.
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject, "Coming due: REQ-2026-0001 on 2026-11-13");
  sweep->sweepOnce();
  EXPECT_TRUE(sent().empty());
}

// The due dates lie more than two weeks after the swept days, so no reminder mixes with the
// digests and the recipient lists show digests alone.
TEST_F(AfterHours, TheDigestGoesOnceAMorningToOptedInMembersWithTheirTodayItems) {
  member("ann", {"rao"}, {{"morningDigest", true}});
  member("bob", {"rao"});
  // No request is assigned to sue; opting in is enough to get a digest.
  member("sue", {"supervisor"}, {{"morningDigest", true}});
  member("gone", {"rao"}, {{"morningDigest", true}, {"status", "deactivated"}});
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0003"}, {"substantiveResponseDue", "2026-12-20"}, {"assignedRao", "ann"}});
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0004"}, {"substantiveResponseDue", "2026-12-21"}, {"assignedRao", "bob"}});
  // Due on the first swept day, so it would stand out in the digest if closed requests were
  // counted.
  request(
      {{"status", "closed"}, {"displayId", "REQ-2026-0005"}, {"substantiveResponseDue", "2026-12-01"}, {"assignedRao", "ann"}});

  // The steps share one store and run in order: the empty third step depends on the digest sent in
  // the second.
  struct Step {
    const char* at;
    std::vector<std::string> to;
  } steps[] = {
      {"2026-12-01T11:30:00Z", {}},                                      // 06:30 in New York: too early
      {"2026-12-01T12:05:00Z", {"ann@one.example", "sue@one.example"}},  // 07:05
      {"2026-12-01T15:00:00Z", {}},                                      // the same day again
      {"2026-12-02T18:00:00Z", {}},                                      // 13:00: a missed morning sends none
      {"2026-12-03T12:30:00Z", {"ann@one.example", "sue@one.example"}},  // the next morning
  };
  for (const auto& step : steps) {
    now = step.at;
    sweep->sweepOnce();
    const auto mails = sent();
    EXPECT_EQ(recipients(mails), step.to) << step.at;
    for (const auto& m : mails) {
      // Only ann's text is checked, as the lines below concern her own requests.
      if (m.to != "ann@one.example") continue;
      EXPECT_NE(m.body.find("On track · Request REQ-2026-0003"), std::string::npos) << m.body;
      EXPECT_EQ(m.body.find("REQ-2026-0004"), std::string::npos);  // bob's
      EXPECT_EQ(m.body.find("REQ-2026-0005"), std::string::npos);  // closed
    }
  }
}

TEST_F(AfterHours, TheEscalationChainMailsEachTiersRolesOnTheirDaysThenRepeats) {
  // The tiers are stored with day 2 before day 0 on purpose: the sweep has to go by overdueDays,
  // not by position. The tier that repeats is therefore the supervisor's, the one with the highest
  // day, although it is listed first.
  core.store.update(core.m("Tenant"), "t1",
                    {{"id", "t1"},
                     {"escalationChainJson", Json({{"v", 1},
                                                   {"tiers",
                                                    {{{"overdueDays", 2}, {"roles", {"supervisor"}}, {"ccSupervisor", false}},
                                                     {{"overdueDays", 0}, {"roles", {"rao"}}, {"ccSupervisor", false}}}},
                                                   {"repeatDays", 3}})
                                                 .dump()}},
                    nullptr);
  member("ann", {"rao"});
  // Also holds rao, the role of the day 0 tier, but the request is ann's, so bob hears nothing.
  member("bob", {"rao"});
  member("sue", {"supervisor"});
  // A role that no tier names gets no late notice.
  member("aud", {"auditor"});
  // due Friday the 13th: overdue from Saturday the 14th (day 0)
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0009"}, {"substantiveResponseDue", "2026-11-13"}, {"assignedRao", "ann"}});

  // Overdue days count from the 14th as 0. The last tier is day 2 and repeatDays is 3, so notices
  // fall on days 2, 5 and 8, and the 18th, day 4, stays silent. Weekend days count too: the 22nd
  // is a Sunday.
  struct Step {
    const char* day;
    std::vector<std::string> to;
  } steps[] = {
      {"2026-11-14", {"ann@one.example"}},  // day 0: the owner's overdue reminder stands for the first tier
      {"2026-11-15", {}},
      {"2026-11-16", {"sue@one.example"}},  // day 2: the supervisor tier
      {"2026-11-18", {}},
      {"2026-11-19", {"sue@one.example"}},  // day 5: the last tier again, three days on
      {"2026-11-22", {"sue@one.example"}},  // day 8
  };
  for (const auto& step : steps) {
    now = std::string(step.day) + "T15:00:00Z";
    sweep->sweepOnce();
    sweep->sweepOnce();  // a second pass the same day adds nothing
    const auto mails = sent();
    EXPECT_EQ(recipients(mails), step.to) << step.day;
    for (const auto& m : mails) {
      if (m.to == "sue@one.example") {
        EXPECT_EQ(m.subject, "Late request: REQ-2026-0009 has been overdue since 2026-11-14");
      }
    }
  }
}

// A broken setting must not silence late notices. Without a readable chain the officer and the
// supervisors are told on the first overdue day and again on the next.
TEST_F(AfterHours, AChainThatCannotBeReadIsTheDefaultOfficerAndSupervisorsDaily) {
  core.store.update(core.m("Tenant"), "t1", {{"id", "t1"}, {"escalationChainJson", "{not json"}}, nullptr);
  member("ann", {"rao"});
  member("sue", {"supervisor"});
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0010"}, {"substantiveResponseDue", "2026-11-09"}, {"assignedRao", "ann"}});
  sweep->sweepOnce();  // the 10th, its first overdue day
  std::vector<std::string> subjects;
  for (const auto& m : sent()) subjects.push_back(m.to + " " + m.subject);
  // On day 0 ann gets her overdue reminder and no late notice beside it, while sue gets the notice
  // in its first-day wording.
  EXPECT_EQ(subjects, (std::vector<std::string>{"ann@one.example Overdue: REQ-2026-0010",
                                                "sue@one.example Late request: REQ-2026-0010 became overdue today"}));
  // The 11th is a public holiday, and the daily notice still goes.
  now = "2026-11-11T15:00:00Z";
  sweep->sweepOnce();
  EXPECT_EQ(recipients(sent()), (std::vector<std::string>{"ann@one.example", "sue@one.example"}));
}

// The digest is not settled for the whole agency by its first pass of the day: each later pass
// that morning looks again for recipients who have not had theirs.
TEST_F(AfterHours, ACoverOrAnOptInMadeLaterInTheMorningStillGetsThatMorningsDigest) {
  member("ann", {"rao"}, {{"displayName", "Ann Lee"}, {"morningDigest", true}});
  member("cal", {"rao"});
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0021"}, {"substantiveResponseDue", "2026-12-20"}, {"assignedRao", "ann"}});
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0022"}, {"substantiveResponseDue", "2026-12-21"}, {"assignedRao", "cal"}});
  now = "2026-12-01T12:05:00Z";  // 07:05
  sweep->sweepOnce();
  // cal is an officer with an open request but has not opted in yet.
  EXPECT_EQ(recipients(sent()), std::vector<std::string>{"ann@one.example"});

  now = "2026-12-01T13:05:00Z";  // 08:05: nothing new, nothing sent
  sweep->sweepOnce();
  EXPECT_TRUE(sent().empty());

  // The cover starts on the day that is already under way, after Ann's own digest has gone.
  core.store.insertRaw(core.m("CoverageRule"), "t1",
                       {{"userId", "ann"}, {"designeeUserId", "cal"}, {"fromDate", "2026-12-01"}, {"toDate", "2026-12-02"}});
  now = "2026-12-01T14:05:00Z";  // 09:05: the designee gets the copy of Ann's
  sweep->sweepOnce();
  auto mails = sent();
  // The designee gets the copy without having opted in, and Ann is not mailed a second time.
  ASSERT_EQ(recipients(mails), std::vector<std::string>{"cal@one.example"});
  EXPECT_NE(mails[0].subject.find("covering for Ann Lee"), std::string::npos) << mails[0].subject;
  EXPECT_NE(mails[0].body.find("REQ-2026-0021"), std::string::npos) << mails[0].body;

  svc::PageRequest all;
  // The update needs the row's id, so cal's membership is looked up by user id first.
  all.keyEquals = {{"userId", "cal"}};
  for (const Json& m : core.store.list(core.m("Membership"), "t1", all).rows)
    core.store.update(core.m("Membership"), "t1", {{"id", m["id"]}, {"morningDigest", true}}, nullptr);
  now = "2026-12-01T15:05:00Z";  // 10:05: cal opted in, and gets their own
  sweep->sweepOnce();
  mails = sent();
  // The copy of Ann's digest an hour earlier does not count as cal's own, so cal still gets one
  // that day.
  ASSERT_EQ(recipients(mails), std::vector<std::string>{"cal@one.example"});
  EXPECT_NE(mails[0].body.find("REQ-2026-0022"), std::string::npos) << mails[0].body;
}

// Cover adds a recipient and does not replace one: Ann keeps getting her mail, and cal gets a
// marked copy of each.
TEST_F(AfterHours, ADesigneeGetsTheAwayMembersRemindersAndDigestWhileTheCoverLasts) {
  member("ann", {"rao"}, {{"displayName", "Ann Lee"}, {"morningDigest", true}});
  member("cal", {"rao"});
  // toDate is included: the sweep below runs on the 10th and the cover still holds.
  core.store.insertRaw(core.m("CoverageRule"), "t1",
                       {{"userId", "ann"}, {"designeeUserId", "cal"}, {"fromDate", "2026-11-09"}, {"toDate", "2026-11-10"}});
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0011"}, {"substantiveResponseDue", "2026-11-12"}, {"assignedRao", "ann"}});
  // Seven days ahead on the 10th, so it brings no reminder and is not in the digest's count of 1
  // due soon.
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0012"}, {"substantiveResponseDue", "2026-11-17"}, {"assignedRao", "ann"}});

  now = "2026-11-10T12:30:00Z";  // 07:30 on the last day of the cover
  sweep->sweepOnce();
  auto mails = sent();
  std::vector<std::string> subjects;
  for (const auto& m : mails) subjects.push_back(m.to + " " + m.subject);
  // The order is that of sent(), by address and then subject, so "Coming due" comes before "Your
  // morning digest".
  EXPECT_EQ(
      subjects,
      (std::vector<std::string>{
          "ann@one.example Coming due: REQ-2026-0011 on 2026-11-12",
          "ann@one.example Your morning digest for 2026-11-10: 0 overdue, 1 due soon",
          "cal@one.example Coming due: REQ-2026-0011 on 2026-11-12 (covering for Ann Lee (ann@one.example))",
          "cal@one.example Your morning digest for 2026-11-10: 0 overdue, 1 due soon (covering for Ann Lee (ann@one.example))",
      }));
  for (const auto& m : mails) {
    // The date in the text is the last covered day, the rule's toDate, not the day after it.
    if (m.to == "cal@one.example") {
      EXPECT_NE(m.body.find("You are covering for Ann Lee (ann@one.example) until 2026-11-10"), std::string::npos) << m.body;
    }
  }

  // the day after the cover ends, the next reminder is Ann's alone
  now = "2026-11-12T15:00:00Z";
  sweep->sweepOnce();
  // Both mails are Ann's; that cal is missing is what shows the cover has ended.
  EXPECT_EQ(recipients(sent()), (std::vector<std::string>{"ann@one.example", "ann@one.example"}));
}

// An owner counts while active or invited. With no owner, or a deactivated one, the request falls
// to every active member holding rao, so ivy is mailed for her own request but not for the shared
// ones.
TEST_F(AfterHours, ARequestNobodyOwnsOrWhoseOwnerLeftIsEveryActiveOfficers) {
  member("ann", {"rao"});
  // Two roles, but still one mail for each request.
  member("bob", {"rao", "tenant-admin"});
  member("old", {"rao"}, {{"status", "deactivated"}});
  member("ivy", {"rao"}, {{"status", "invited"}});
  member("sue", {"supervisor"});
  std::vector<std::pair<Json, svc::DeskAudience>> heard;
  // The desk's live messages are recorded beside the mails, with their audience, to check that
  // both go to the same people.
  core.desk.listen([&](const std::string&, const Json& row, const svc::DeskAudience& a) { heard.push_back({row, a}); });
  // No assignedRao at all; at intake the date that counts is initialResponseDue.
  request({{"status", "intake"}, {"channel", "portal"}, {"displayId", "REQ-2026-0020"}, {"initialResponseDue", "2026-11-10"}});
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0021"}, {"substantiveResponseDue", "2026-11-10"}, {"assignedRao", "old"}});
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0022"}, {"substantiveResponseDue", "2026-11-10"}, {"assignedRao", "ivy"}});

  sweep->sweepOnce();
  std::vector<std::string> subjects;
  for (const auto& m : sent()) subjects.push_back(m.to + " " + m.subject);
  EXPECT_EQ(subjects,
            (std::vector<std::string>{"ann@one.example Due today: REQ-2026-0020", "ann@one.example Due today: REQ-2026-0021",
                                      "bob@one.example Due today: REQ-2026-0020", "bob@one.example Due today: REQ-2026-0021",
                                      "ivy@one.example Due today: REQ-2026-0022"}));
  // One live message for each request, although the shared ones are mailed to two officers each.
  ASSERT_EQ(heard.size(), 3u);
  for (const auto& [row, audience] : heard) {
    const bool invitedOwner = audience.users.count("ivy") > 0;
    // The audience names the role exactly when it does not name ivy: a request with a valid owner
    // must not also be announced to every officer.
    EXPECT_EQ(audience.roles.count("rao") > 0, !invitedOwner) << row.dump();
  }
}

// A stop between handing over a mail and noting the result leaves it unknown whether the mail
// went. The rule is to send at most once, so such a notice is not tried again.
TEST_F(AfterHours, ANoticeCutOffMidSendingIsNotSentAgainAfterARestart) {
  member("ann", {"rao"});
  request(
      {{"status", "routed"}, {"displayId", "REQ-2026-0030"}, {"substantiveResponseDue", "2026-11-09"}, {"assignedRao", "ann"}});
  // the service stopped while handing this notice to the mailer
  notices->queue("t1", {"late|x|2026-11-09|0", "ann", svc::NoticeKind::Urgent, "Half sent", "body", "", ""}, now);
  {
    // Writes the state directly, since the test cannot stop the service in mid-send. The inner
    // block lets go of the connection before the restart.
    auto db = core.pool.acquire();
    db->exec("UPDATE staff_notices SET state = 'sending' WHERE subject = 'Half sent'");
  }
  start();
  sweep->sweepOnce();
  EXPECT_EQ(recipients(sent()), std::vector<std::string>{"ann@one.example"});  // the overdue reminder only
  for (const auto& r : notices->rows("t1")) {
    if (r.subject == "Half sent") {
      // A state of its own, neither sent nor failed, so that staff can see the outcome is not
      // known.
      EXPECT_EQ(r.state, "unsure");
    } else {
      EXPECT_NE(r.state, "pending") << r.key;
    }
  }
  // A second restart must leave the unsure notice alone too.
  start();
  now = "2026-11-10T20:00:00Z";
  sweep->sweepOnce();
  EXPECT_TRUE(sent().empty());
}

// Requests the agency answered in time, with the clocks the engine computes for them: after
// the acknowledged date has passed, nobody is reminded of them and nobody is told they are late.
TEST_F(AfterHours, AnAnswerByTheAcknowledgedDateSendsNoReminderAndNoLateNotice) {
  member("ann", {"rao"}, {{"morningDigest", true}});
  // With no chain set, a late notice would also reach the supervisor, so the lists below would
  // show one.
  member("sue", {"supervisor"});
  const Json tenant = *core.store.get(core.m("Tenant"), "t1", "t1");
  const std::string arrival = "2026-11-23T15:00:00.000Z";  // Monday 10:00 in New York
  // The denial of 2026-12-10 comes before the acknowledged date of 2026-12-15, so nothing is left
  // to answer when that date passes.
  const Json answered = Json::array({{{"type", "acknowledgment"}, {"date", "2026-11-24"}, {"approximateDate", "2026-12-15"}},
                                     {{"type", "denial"}, {"date", "2026-12-10"}, {"reason", "POL §87(2)(e)"}}});
  // A copy with an appeal added, so the second request has the same answer and a newer event after
  // it.
  Json appealed = answered;
  appealed.push_back({{"type", "appeal-received"}, {"date", "2026-12-16"}, {"appealId", "a1"}});
  const auto onTheClock = [&](const char* reference, const Json& events, bool appeal) {
    // The state comes from the clock engine rather than being typed in, so the sweep is tested
    // against the dates the engine really yields for these events.
    const Json state = svc::computeRequestClock(tenant, arrival, events, 0);
    Json fields = {{"status", "responded"},         {"displayId", reference}, {"assignedRao", "ann"},
                   {"arrivalAt", arrival},          {"appealed", appeal},     {"clockEventsJson", events.dump()},
                   {"clockStateJson", state.dump()}};
    // The request row also holds some clock dates as fields of their own. They are copied by the
    // shared list of names, and a date the engine did not set is left out of the row.
    for (const auto& [arg, key] : svc::copiedClockDates())
      if (state.contains(key)) fields[arg] = state[key]["date"];
    return request(fields);
  };
  onTheClock("REQ-2026-0011", answered, false);
  const std::string withAppeal = onTheClock("REQ-2026-0012", appealed, true);
  // The id must match the appealId in the event above.
  core.store.insertRaw(core.m("Appeal"), "t1",
                       {{"id", "a1"}, {"requestId", withAppeal}, {"status", "received"}, {"receivedAt", "2026-12-16"}});

  // 10:00 in New York: the officer's morning digest is all that goes out, and it counts neither
  for (const char* day : {"2026-12-15", "2026-12-16", "2026-12-17", "2026-12-22"}) {
    // The days run from the acknowledged date itself to a week after it.
    now = std::string(day) + "T15:00:00Z";
    sweep->sweepOnce();
    const auto mails = sent();
    ASSERT_EQ(recipients(mails), std::vector<std::string>{"ann@one.example"}) << day;
    // The counts matter as much as the missing mails: an answered request must not appear as
    // overdue or due soon.
    EXPECT_EQ(mails[0].subject, std::string("Your morning digest for ") + day + ": 0 overdue, 0 due soon");
  }
}

// A department name stored with a line break (before names were checked) makes a subject
// no mailer can build: the notice is given up at once, with its reason, not retried.
TEST_F(AfterHours, ANoticeTheMailerCanNeverBuildIsMarkedFailedAtOnce) {
  member("ann", {"rao"});
  // In a raw header the line break would end the subject and turn the rest into a Bcc line, so
  // this subject can never be built.
  notices->queue(
      "t1",
      {"internal|w|2026-11-12", "ann", svc::NoticeKind::Urgent, "Coming due (Police\r\nBcc: x@evil.example)", "body", "", ""},
      now);
  // Delivery is called without a sweep, so the queued notice is the only row to look at.
  notices->deliverDue(sweepInstant(now));
  EXPECT_TRUE(sent().empty());
  const auto rows = notices->rows("t1");
  ASSERT_EQ(rows.size(), 1u);
  // Failed after a single attempt: a later try would meet the same subject.
  EXPECT_EQ(rows[0].state, "failed");
  // The mailer's own reason is kept with the row.
  EXPECT_EQ(rows[0].detail, "a mail header may not hold a line break");
}

}  // namespace
}  // namespace ledgrove::svctest
