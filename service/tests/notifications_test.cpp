// A user's own notification settings, test reminder and calendar feed: only the caller's
// membership changes, the reminder goes through the mail path, and the feed opens only at
// its current address, with the deadlines the service computed, escaped and folded.
#include <gtest/gtest.h>

#include <regex>

#include "domain/icalendar.h"
#include "fixture.h"
#include "mail/letter_mail.h"
#include "ops/notifications/calendar_feed.h"

namespace {

using ledgrove::svctest::Core;
using ledgrove::svctest::refusal;
namespace svc = ledgrove::svc;
using json = nlohmann::json;

// Every content line of a document, unfolded.
std::vector<std::string> unfolded(const std::string& doc) {
  // Text after the last CRLF is dropped, so an unterminated final line never reaches the result.
  // One leading space marks a continuation and only that space is removed: "SUMMARY:ab\r\n c\r\n"
  // gives "SUMMARY:abc". A leading space on the very first line has nothing to join, so that line
  // is kept as it stands.
  std::vector<std::string> lines;
  for (std::size_t at = 0, next; (next = doc.find("\r\n", at)) != std::string::npos; at = next + 2) {
    const std::string line = doc.substr(at, next - at);
    if (!line.empty() && line[0] == ' ' && !lines.empty())
      lines.back() += line.substr(1);
    else
      lines.push_back(line);
  }
  return lines;
}

// The backslashes are doubled by C++ as well: the expected "\\," is one backslash and a comma.
// CRLF, lone LF and lone CR each become a single \n escape. A tab passes through, while the bell
// character disappears and the space after it stays.
TEST(ICalendar, TextValuesAreEscaped) {
  const std::pair<const char*, const char*> cases[] = {
      {"Smith, Jones; and \\ others", "Smith\\, Jones\\; and \\\\ others"},
      {"two\r\nlines\nand\rthree", "two\\nlines\\nand\\nthree"},
      {"tab\tkept, bell\a dropped", "tab\tkept\\, bell dropped"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(svc::icalText(in), out) << in;
}

// "SUMMARY:" and 66 letters fill 74 octets, so the first two-byte character covers octets 75 and
// 76 and has to move whole to the next line. The text is 154 octets long, which needs at least
// three lines, so a middle continuation is tested as well as the last one.
TEST(ICalendar, LongLinesFoldAt75OctetsWithoutSplittingACharacter) {
  // 2-byte characters placed so a naive cut at 75 would land inside one
  std::string text = "SUMMARY:" + std::string(66, 'a');
  for (int i = 0; i < 40; ++i) text += "é";
  const std::string folded = svc::foldedLine(text);
  // The parts are put together again without their folding space, so the comparison after the loop
  // shows that folding neither lost nor added an octet.
  std::string joined;
  bool first = true;
  for (std::size_t at = 0, next; (next = folded.find("\r\n", at)) != std::string::npos; at = next + 2) {
    const std::string part = folded.substr(at, next - at);
    // The limit counts the leading space of a continuation but not the CRLF, which the part
    // excludes.
    EXPECT_LE(part.size(), 75u);
    if (!first) {
      ASSERT_EQ(part[0], ' ');
      // a continuation never starts inside a character
      EXPECT_NE(static_cast<unsigned char>(part[1]) & 0xC0, 0x80);
    }
    joined += first ? part : part.substr(1);
    first = false;
  }
  // The loop collects only text that ends in CRLF, so a last piece without one would be missing
  // here.
  EXPECT_EQ(joined, text);
  EXPECT_EQ(folded.substr(folded.size() - 2), "\r\n");
  EXPECT_EQ(svc::foldedLine("SHORT:1"), "SHORT:1\r\n");
}

// The end date is exclusive, which is why a one-day event ends on the following day. The cases
// cross a year end and reach the leap day of 2028. An empty first value marks a date that is
// malformed or not in the calendar, such as 30 February.
TEST(ICalendar, AllDayEventsRunToTheNextDayAndBadDatesAreLeftOut) {
  EXPECT_EQ(svc::icalDayRange("2026-12-31"), std::make_pair(std::string("20261231"), std::string("20270101")));
  EXPECT_EQ(svc::icalDayRange("2028-02-28"), std::make_pair(std::string("20280228"), std::string("20280229")));
  for (const char* bad : {"2026-02-30", "2026-13-01", "26-01-01", "2026/01/01", ""})
    EXPECT_EQ(svc::icalDayRange(bad).first, "") << bad;
  // One good and one unusable date go in together: the bad event is skipped while the document is
  // still built around the other.
  const std::string doc = svc::buildICalendar(
      {"Deadlines", "20261216T120000Z", {{"a@x", "2026-12-18", "Due", "", ""}, {"b@x", "not a date", "Never", "", ""}}});
  EXPECT_EQ(doc.find("Never"), std::string::npos);
  EXPECT_NE(doc.find("DTSTART;VALUE=DATE:20261218\r\nDTEND;VALUE=DATE:20261219\r\n"), std::string::npos);
  EXPECT_EQ(doc.rfind("BEGIN:VCALENDAR\r\n", 0), 0u);
  // The closing line is 13 characters plus CRLF, hence 15.
  EXPECT_EQ(doc.substr(doc.size() - 15), "END:VCALENDAR\r\n");
}

// Each test gets its own fixture, and so its own store and outbox. Member order matters: the mail
// settings read core while the fixture is being built, and ops takes the addresses of mail,
// linkOrigin and origin, so those stay declared ahead of it.
class Notifications : public ::testing::Test {
 protected:
  Core core;
  // This is 2027-01-15 08:00 UTC, so the 2025 deadlines in the feed test are long past and are
  // still expected in the feed.
  std::int64_t now = 1'800'000'000;
  std::string origin = "https://127.0.0.1:4443";
  std::string linkOrigin = "https://records.example.gov";
  svc::LetterMail mail{[this] {
    svc::MailSettings s;
    s.outboxDir = core.dir.path() / "outbox";
    return s;
  }()};
  // The clock reads now at each call rather than keeping a copy, so operations and fetch share one
  // time even if a test moves it.
  svc::OperationWing ops{svc::Deps{core.store, core.model, core.objects, core.desk, core.recognition, svc::Clock{[this] {
                                     return std::chrono::system_clock::time_point(std::chrono::seconds(now));
                                   }},
                                   &core.content, &mail, &linkOrigin, nullptr, &origin}};
  // Ids of the two membership rows in tA. The constructor gives each row the same role as its
  // principal, because operations take the principal while the feed is fetched without one.
  std::string mine, theirs;
  svc::Principal me = Core::user("tA", "user-me");
  svc::Principal other = Core::user("tA", "user-other");

  Notifications() {
    svc::migrateCalendarFeeds(core.pool);
    // The tenant's name turns up in the calendar title that the feed test looks for.
    core.store.insertRaw(core.m("Tenant"), "tA", {{"name", "Village of Demo"}});
    me.roles = {"rao"};
    other.roles = {"reviewer"};
    mine = membership("tA", "user-me", "me@demo.example", {"rao"});
    theirs = membership("tA", "user-other", "other@demo.example", {"reviewer"});
  }

  // Writes the row straight into the store, past the operations and their checks, and returns its
  // new id. The fixed display name is the one expected in the reminder's To header.
  std::string membership(const std::string& tenant, const std::string& user, const std::string& email, json roles,
                         json deptScope = json::array()) {
    return core.store.insertRaw(core.m("Membership"), tenant,
                                {{"userId", user},
                                 {"email", email},
                                 {"displayName", "Sam Clerk"},
                                 {"roles", roles},
                                 {"deptScope", deptScope},
                                 {"status", "active"}})["id"];
  }
  // Looks in tA only and dereferences the result, so the id must belong to an existing row of that
  // tenant.
  json row(const std::string& id) { return *core.store.get(core.m("Membership"), "tA", id); }
  // Every call replaces the user's address and ends the previous one, so keep the returned value
  // instead of calling again for the same feed.
  std::string feedUrl(const svc::Principal& who) { return ops.call(who, "setCalendarFeed", {{"op", "rotate"}})["url"]; }
  // Calls the feed handler directly with the path left after cutting origin off by length; the
  // address must therefore begin with origin. No principal is passed: the address alone decides
  // whose feed opens.
  svc::FeedAnswer fetch(const std::string& url) {
    return svc::serveCalendarFeed(core.store, core.model, url.substr(origin.size()), linkOrigin, now);
  }
};

TEST_F(Notifications, PreferencesChangeOnlyTheGivenFieldsOfTheCallersOwnMembership) {
  const json done = ops.call(me, "updateMyNotificationPrefs",
                             {{"membershipId", mine},
                              {"desktopNotifications", false},
                              {"quietHoursStart", "21:00"},
                              {"quietHoursEnd", "07:00"},
                              {"quietHoursTz", "America/New_York"}});
  EXPECT_EQ(done["updated"], true);
  const json r = row(mine);
  EXPECT_EQ(r["desktopNotifications"], false);
  EXPECT_EQ(r["quietHoursStart"], "21:00");
  EXPECT_EQ(r["quietHoursTz"], "America/New_York");
  // A setting that was not given may be missing or null; both count as unset.
  EXPECT_FALSE(r.contains("emailNotifications") && !r["emailNotifications"].is_null());

  // quiet hours off: three empty texts
  ops.call(me, "updateMyNotificationPrefs",
           {{"membershipId", mine}, {"quietHoursStart", ""}, {"quietHoursEnd", ""}, {"quietHoursTz", ""}});
  // The empty text is stored as such, and the desktop setting from the earlier call survives this
  // one.
  EXPECT_EQ(row(mine)["quietHoursStart"], "");
  EXPECT_EQ(row(mine)["desktopNotifications"], false);
  // With nothing but the membership id there is no change to make, and the reply says so instead
  // of failing.
  EXPECT_EQ(ops.call(me, "updateMyNotificationPrefs", {{"membershipId", mine}})["updated"], false);

  // another user's membership, in this agency or another, stays as it was
  const json before = row(theirs);
  EXPECT_NE(refusal([&] {
              ops.call(me, "updateMyNotificationPrefs", {{"membershipId", theirs}, {"morningDigest", true}});
            }).find("Not Authorized"),
            std::string::npos);
  EXPECT_EQ(row(theirs), before);
  // The row carries the caller's own user id but lives in tenant tB. The lookup stays within the
  // caller's tenant, so the answer is "not found" rather than "Not Authorized".
  const std::string elsewhere = membership("tB", "user-me", "me@b.example", {"rao"});
  EXPECT_EQ(refusal([&] {
              ops.call(me, "updateMyNotificationPrefs", {{"membershipId", elsewhere}, {"morningDigest", true}});
            }),
            "Membership " + elsewhere + " not found");
}

TEST_F(Notifications, PreferencesRefuseMalformedTimesAndZones) {
  const std::pair<const char*, json> bad[] = {
      {"quietHoursStart", "9:00"},       {"quietHoursEnd", "24:00"},   {"quietHoursStart", "12:60"},
      {"quietHoursTz", "../etc/passwd"}, {"quietHoursTz", "New York"}, {"quietHoursTz", "Mars/Olympus_Mons"},
      {"morningDigest", "yes"},
  };
  // Each value is sent alone, so a refusal can only come from that field. The times fail on a
  // missing leading zero, hour 24 and minute 60; "Mars/Olympus_Mons" has the shape of a zone name
  // but names no zone; "yes" is text where a boolean belongs.
  for (const auto& [key, value] : bad) {
    EXPECT_NE(refusal([&] {
                ops.call(me, "updateMyNotificationPrefs", {{"membershipId", mine}, {key, value}});
              }),
              "")
        << key << value;
  }
  // A refused call must leave nothing behind in the row.
  EXPECT_FALSE(row(mine).contains("quietHoursStart") && !row(mine)["quietHoursStart"].is_null());
}

TEST_F(Notifications, TheTestReminderGoesToTheCallersOwnAddressThroughTheOutbox) {
  EXPECT_EQ(ops.call(me, "sendTestReminder", json::object())["sent"], true);
  std::vector<std::string> mails;
  for (const auto& e : std::filesystem::directory_iterator(core.dir.path() / "outbox")) mails.push_back(*svc::readFile(e.path()));
  // Fatal on a mismatch, because the checks below index the first mail.
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("To: \"Sam Clerk\" <me@demo.example>\r\n"), std::string::npos);
  EXPECT_EQ(mails[0].find("other@demo.example"), std::string::npos);
  EXPECT_NE(mails[0].find("Subject: Test reminder"), std::string::npos);

  // without a membership there is no address to send to; a failed relay is reported, not "sent"
  EXPECT_NE(refusal([&] { ops.call(Core::user("tA", "nobody"), "sendTestReminder", json::object()); }).find("not found"),
            std::string::npos);
  svc::MailSettings failing;
  failing.outboxDir = core.dir.path() / "outbox";
  failing.failEveryDelivery = true;
  svc::LetterMail broken{failing};
  // A second wing over the same store, differing in its mail sender, so the refusal comes from
  // delivery and not from a missing membership. The outbox was counted earlier, so this sender
  // cannot disturb that count.
  svc::OperationWing down{
      svc::Deps{core.store, core.model, core.objects, core.desk, core.recognition, svc::Clock{}, &core.content, &broken}};
  EXPECT_NE(refusal([&] { down.call(me, "sendTestReminder", json::object()); }).find("could not be sent"), std::string::npos);
}

TEST_F(Notifications, TheFeedOpensOnlyAtItsCurrentAddress) {
  EXPECT_EQ(ops.call(me, "setCalendarFeed", {{"op", "status"}}), json({{"enabled", false}}));
  const std::string first = feedUrl(me);
  // Fatal on a mismatch, since fetch relies on this prefix when it cuts the address.
  ASSERT_EQ(first.rfind(origin + "/calendar/", 0), 0u) << first;
  EXPECT_EQ(ops.call(me, "setCalendarFeed", {{"op", "status"}}), json({{"enabled", true}}));  // the address is never read back
  EXPECT_EQ(fetch(first).status, 200u);

  // only a hash of the secret is kept
  const std::string secret = first.substr(first.rfind('/') + 1, first.size() - first.rfind('/') - 5);
  {
    // The secret above is the last path segment without ".ics": with the slash at 20 and a length
    // of 28, 28 - 20 - 5 leaves 3 characters. The stored value is the hex SHA-256 of that text
    // exactly as it appears in the address.
    auto db = core.pool.acquire();
    auto st = db->prepare("SELECT secret_hash FROM calendar_feeds");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), svc::hexEncode(svc::sha256(secret)));
    EXPECT_EQ(st.text(0).find(secret), std::string::npos);
  }

  std::string wrong = first;
  // Changes the last character of the secret, just before ".ics"; choosing between A and B
  // guarantees a real difference.
  wrong[wrong.size() - 5] = wrong[wrong.size() - 5] == 'A' ? 'B' : 'A';
  const std::string second = feedUrl(me);
  EXPECT_NE(second, first);
  // Replaced, altered, cut short, invented and empty addresses all get the same 404, so the status
  // does not tell a caller which part was wrong.
  for (const std::string& refused :
       {first, wrong, first.substr(0, first.size() - 4), origin + "/calendar/x/y.ics", origin + "/calendar/"})
    EXPECT_EQ(fetch(refused).status, 404u) << refused;
  EXPECT_EQ(fetch(second).status, 200u);

  // another user's feed is their own; disabling mine leaves theirs
  const std::string theirsUrl = feedUrl(other);
  EXPECT_EQ(ops.call(me, "setCalendarFeed", {{"op", "disable"}}), json({{"enabled", false}}));
  EXPECT_EQ(fetch(second).status, 404u);
  EXPECT_EQ(fetch(theirsUrl).status, 200u);
  // An operation name outside the known ones is refused, not treated as a status query.
  EXPECT_NE(refusal([&] { ops.call(me, "setCalendarFeed", {{"op", "show"}}); }), "");

  // a deactivated member's feed stops too
  core.store.update(core.m("Membership"), "tA", {{"id", theirs}, {"status", "deactivated"}}, nullptr);
  // The feed itself was not touched, so the membership's status has to be checked at each fetch.
  EXPECT_EQ(fetch(theirsUrl).status, 404u);
}

TEST_F(Notifications, TheFeedCarriesTheDeadlinesTheServiceComputedForWhatTheMemberMayRead) {
  svc::Principal clerk = Core::user("tA", "clerk");
  clerk.roles = {"intake-clerk"};
  json args = {{"displayId", "REQ-2025-0101"},
               {"status", "intake"},
               {"requesterName", "Smith, Pat; \"PD\""},
               {"requesterType", "citizen"},
               {"channel", "email"},
               {"sourceText", "Overtime records."},
               {"arrivalAt", "2025-03-03T14:30:00.000Z"},
               {"appealed", false}};
  // Adds the clock fields that go with the arrival time, initialResponseDue among them. The
  // assertion further down confirms that the service stored the same date.
  args.update(ledgrove::svctest::newRequestClock("2025-03-03T14:30:00.000Z"));
  const json submitted = ops.call(clerk, "submitRequest", args);
  const std::string due = core.store.get(core.m("Request"), "tA", submitted["id"])->at("initialResponseDue");
  ASSERT_EQ(due, args["initialResponseDue"]);

  // Holds two dates, but at this status only the substantive one, 2025-04-08, is expected in the
  // feed.
  core.store.insertRaw(core.m("Request"), "tA",
                       {{"displayId", "REQ-2025-0102"},
                        {"status", "assembling"},
                        {"initialResponseDue", "2025-03-10"},
                        {"substantiveResponseDue", "2025-04-08"}});
  // Closed, so its response date no longer counts; being appealed, it still contributes the end of
  // the appeal window.
  core.store.insertRaw(core.m("Request"), "tA",
                       {{"displayId", "REQ-2025-0103"},
                        {"status", "closed"},
                        {"initialResponseDue", "2025-03-11"},
                        {"appealed", true},
                        {"appealWindowEnds", "2025-05-01"}});
  const std::string scopedRequest =
      core.store.insertRaw(core.m("Request"), "tA",
                           {{"displayId", "REQ-2025-0104"}, {"status", "routed"}, {"initialResponseDue", "2025-03-12"}})["id"];
  // This work order is what links the fourth request to the police department, and later lets the
  // responder see it.
  core.store.insertRaw(core.m("WorkOrder"), "tA", {{"requestId", scopedRequest}, {"deptId", "police"}, {"status", "routed"}});

  const svc::FeedAnswer feed = fetch(feedUrl(me));
  ASSERT_EQ(feed.status, 200u);
  const auto lines = unfolded(feed.body);
  std::vector<std::string> starts, summaries;
  for (const auto& l : lines) {
    if (l.rfind("DTSTART", 0) == 0) starts.push_back(l);
    if (l.rfind("SUMMARY", 0) == 0) summaries.push_back(l);
  }
  // Drops the hyphens by position: 2025-03-10 would become 20250310.
  const std::string compact = due.substr(0, 4) + due.substr(5, 2) + due.substr(8, 2);
  // One event per request, in the order the requests were created and not by date: 12 March comes
  // last, after 1 May.
  EXPECT_EQ(starts, (std::vector<std::string>{"DTSTART;VALUE=DATE:" + compact, "DTSTART;VALUE=DATE:20250408",
                                              "DTSTART;VALUE=DATE:20250501", "DTSTART;VALUE=DATE:20250312"}));
  // Comma and semicolon are escaped while double quotes stay as they are. The third request has no
  // requester name, so its summary ends at the display id.
  EXPECT_EQ(summaries[0], "SUMMARY:Response due: REQ-2025-0101 — Smith\\, Pat\\; \"PD\"");
  EXPECT_EQ(summaries[2], "SUMMARY:Appeal deadline: REQ-2025-0103");
  // This title line is 51 octets long, below the folding limit, so it can be searched for in the
  // raw body.
  EXPECT_NE(feed.body.find("X-WR-CALNAME:Ledgrove deadlines — Village of Demo\r\n"), std::string::npos);
  // long lines are folded, so the link is looked for in the unfolded lines
  EXPECT_NE(std::find(lines.begin(), lines.end(), "URL:https://records.example.gov/requests/" + scopedRequest), lines.end());
  for (std::size_t at = 0, next; (next = feed.body.find("\r\n", at)) != std::string::npos; at = next + 2)
    EXPECT_LE(next - at, 75u);

  // a department responder's feed holds only its department's requests
  svc::Principal responder = Core::user("tA", "pd");
  responder.roles = {"dept-responder"};
  // The department scope is held in the membership row, not in the principal, and must be there
  // before the feed is fetched.
  membership("tA", "pd", "pd@demo.example", {"dept-responder"}, {"police"});
  const auto scoped = unfolded(fetch(feedUrl(responder)).body);
  std::vector<std::string> seen;
  for (const auto& l : scoped)
    if (l.rfind("DTSTART", 0) == 0) seen.push_back(l);
  // Of the four requests only the one with a police work order remains.
  EXPECT_EQ(seen, std::vector<std::string>{"DTSTART;VALUE=DATE:20250312"});
}

}  // namespace
