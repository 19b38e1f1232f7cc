// The outside reviewer's link: issued by staff and mailed once, redeemed on a first
// device that it then binds, a second device let in by a mailed code, locked after
// three wrong codes, refused once expired or revoked, and never a secret kept in clear.
#include <regex>

#include "fixture.h"
#include "mail/letter_mail.h"
#include "ops/appeals/guest_links.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// Every test starts from the state the constructor builds: one tenant, one answered request with
// an open appeal, and one link already issued and read back from its mail. Member order matters:
// `ops` is handed references into `core`, the addresses of `mail` and `origin`, and a lambda
// reading `now`, so all four are declared, and thus built, before it.
class GuestLink : public ::testing::Test {
 protected:
  Core core;
  // Seconds since the epoch, here in January 2027 and so later than every date the tests file. The
  // service asks for the time through a lambda, so adding to this member moves its clock on the
  // next call.
  std::int64_t now = 1'800'000'000;
  std::string origin = "https://records.example.gov";
  // Letters land as files under the test's own directory, which is where lastMail() and mails()
  // look for them.
  svc::LetterMail mail{[this] {
    svc::MailSettings s;
    s.outboxDir = core.dir.path() / "outbox";
    return s;
  }()};
  svc::OperationWing ops{svc::Deps{core.store, core.model, core.objects, core.desk, core.recognition, svc::Clock{[this] {
                                     return std::chrono::system_clock::time_point(std::chrono::seconds(now));
                                   }},
                                   &core.content, &mail, &origin}};
  // Calling a member function from an initializer works here because staff() reads no member of
  // the fixture.
  svc::Principal rao = staff("rao");
  // Carries nothing but its kind: neither a tenant nor a role is set, so what a guest call may
  // reach has to come from the token and secrets in its arguments.
  svc::Principal key = [] {
    svc::Principal p;
    p.kind = svc::Principal::Kind::ApiKey;
    return p;
  }();
  std::string requestId, appealId, sid, secret;

  // The tables for the links must exist before the link is issued, and the request before the
  // files and the appeal that store its id.
  GuestLink() {
    svc::migrateGuestLinks(core.pool);
    core.store.insertRaw(core.m("Tenant"), "tA", {{"name", "Village of Demo"}});
    // The clock events are kept as JSON text inside the row, hence dump() here and a second parse
    // where the decision test reads them back. The appeal-received event stands for the appeal
    // cycle that test later finds closed.
    requestId = core.store.insertRaw(
        core.m("Request"), "tA",
        {{"displayId", "REQ-2026-0101"},
         {"status", "responded"},
         {"arrivalAt", "2026-11-02T15:15:00.000Z"},
         {"clockEventsJson", json::array({{{"type", "appeal-received"}, {"date", "2026-12-01"}}}).dump()}})["id"];
    // `decidedBy` holds a user reference. The membership inserted next gives that user a display
    // name and an address, so a test can tell which of the three a guest is shown.
    core.store.insertRaw(core.m("FileNode"), "tA",
                         {{"requestId", requestId},
                          {"name", "a.pdf"},
                          {"state", "withheld"},
                          {"exemptions", {"87-2-b"}},
                          {"decidedBy", "user:rita"}});
    core.store.insertRaw(core.m("Membership"), "tA",
                         {{"userId", "rita"}, {"displayName", "Rita Moreno"}, {"email", "rita@example.gov"}});
    // Still under review, so it must stay out of the guest's list, which the first test expects to
    // have one entry.
    core.store.insertRaw(core.m("FileNode"), "tA",
                         {{"requestId", requestId}, {"name", "b.pdf"}, {"state", "internal_pending_review"}});
    appealId = core.store.insertRaw(core.m("Appeal"), "tA", {{"requestId", requestId}, {"status", "received"}})["id"];
    const json issued = ops.call(rao, "issueMagicLink", {{"appealId", appealId}, {"email", "counsel@law.example"}});
    sid = issued["sessionId"];
    // Group 1 is the session id and group 2 the secret. The secret is taken from the mail, as its
    // receiver would get it, and the id is compared with the one staff were given.
    const std::smatch link = lastMail(R"(https://records\.example\.gov/guest/appeal\?s=([^&\s]+)&k=([A-Za-z0-9_-]+))");
    EXPECT_EQ(link[1].str(), sid);
    secret = link[2];
  }

  // The user id is the role plus "1": staff("rao") is user "rao1" of tenant tA with that single
  // role.
  svc::Principal staff(const char* role) {
    svc::Principal p = Core::user("tA", std::string(role) + "1");
    p.roles = {role};
    return p;
  }

  // The newest mail of the outbox, searched with `pattern`.
  std::smatch lastMail(const std::string& pattern) {
    std::filesystem::path newest;
    for (const auto& e : std::filesystem::directory_iterator(core.dir.path() / "outbox"))
      if (newest.empty() || e.last_write_time() > std::filesystem::last_write_time(newest)) newest = e.path();
    // A match holds iterators into the searched text, so the text has to outlive this call. The
    // next call overwrites it, which is why callers copy the groups they need into strings at
    // once.
    static std::string text;
    text = unQuote(svc::readFile(newest).value_or(""));
    std::smatch m;
    // A fatal ASSERT cannot be used in a function that returns a value. Without a match the test
    // is marked failed and the groups come back as empty strings.
    EXPECT_TRUE(std::regex_search(text, m, std::regex(pattern))) << text;
    return m;
  }
  // The issued link's letter is already there when a test begins, so tests compare this count
  // before and after a step.
  std::size_t mails() { return std::distance(std::filesystem::directory_iterator(core.dir.path() / "outbox"), {}); }

  json guest(json args) { return ops.call(key, "magicLinkGuest", args); }
  // An empty `code` means a plain redeem. With a code the same request gains the confirm-device
  // phase, so both ways in present the link's secret and the device's.
  json redeem(const std::string& device, const std::string& code = "") {
    json a = {{"op", "redeem"}, {"token", sid}, {"redeemSecret", secret}, {"deviceSecret", device}};
    if (!code.empty()) a.update({{"phase", "confirm-device"}, {"reconfirmCode", code}});
    return guest(a);
  }
  json read(const std::string& token, const std::string& device) {
    return guest({{"op", "getAppeal"}, {"token", token}, {"deviceSecret", device}});
  }
  // Reads the stored row itself, not an answer of the guest door, so it shows what was really
  // saved. The row must exist, since the result is dereferenced unchecked.
  std::string status() { return core.store.get(core.m("MagicLinkSession"), "tA", sid)->value("status", ""); }
  std::string code() { return lastMail(R"(Your code is (\d{6})\.)")[1]; }
};

// Redeeming turns the link's secret into a session token, and reading then takes that token
// together with the secret of the device that redeemed.
TEST_F(GuestLink, TheFirstDeviceBindsAndReadsOnlyTheDecisionsOnFile) {
  const json opened = redeem("device-one");
  ASSERT_EQ(opened["result"], "open");
  EXPECT_EQ(opened["appealId"], appealId);
  EXPECT_EQ(status(), "bound");
  const json record = read(opened["token"], "device-one");
  EXPECT_EQ(record["appeal"]["id"], appealId);
  EXPECT_EQ(record["request"]["displayId"], "REQ-2026-0101");
  ASSERT_EQ(record["files"].size(), 1u);  // the pending file is not a decision yet
  EXPECT_EQ(record["files"][0]["exemptions"], json::array({"87-2-b"}));
  // The guest sees which decision was taken on a file, but not the file's hash.
  EXPECT_FALSE(record["files"][0].contains("contentHash"));
  EXPECT_EQ(record["files"][0]["decidedBy"], "Rita Moreno");  // a name, never the id or the address
  // the same device again: a new token, no code
  EXPECT_EQ(redeem("device-one")["result"], "open");
  // a token is tied to its device
  EXPECT_THROW(read(opened["token"], "device-two"), svc::ServiceError);
  EXPECT_THROW(read("made-up", "device-one"), svc::ServiceError);
}

TEST_F(GuestLink, ASecondDeviceGetsInWithTheMailedCode) {
  redeem("device-one");
  // Counted after the first device is bound, so the difference of one can only be the code sent
  // for the second.
  const std::size_t before = mails();
  EXPECT_EQ(redeem("device-two")["result"], "reconfirm-required");
  EXPECT_EQ(mails(), before + 1);
  const std::string sent = code();
  // a reload while the code is on its way mails no second one
  EXPECT_EQ(redeem("device-two")["result"], "reconfirm-required");
  EXPECT_EQ(mails(), before + 1);
  // the code is for the device that asked for it
  EXPECT_EQ(redeem("device-three", sent)["result"], "reconfirm-required");
  // Picks a code sure to be wrong: 000000, or 000001 in the rare case that 000000 was the one
  // sent. One miss leaves the code usable, as the next redeem shows.
  EXPECT_EQ(redeem("device-two", sent == "000000" ? "000001" : "000000")["result"], "reconfirm-required");
  // The blanks around the code imitate a careless paste and must not make it a wrong one.
  const json opened = redeem("device-two", " " + sent + " ");
  ASSERT_EQ(opened["result"], "open");
  EXPECT_EQ(read(opened["token"], "device-two")["appeal"]["id"], appealId);
  // Letting in a second device does not push out the first.
  EXPECT_EQ(redeem("device-one")["result"], "open");
}

// The lock sits on the link, not on the device that guessed: the right code, the bound device and
// a token already handed out all stop working.
TEST_F(GuestLink, ThreeWrongCodesLockTheLinkForEveryDevice) {
  const std::string firstToken = redeem("device-one")["token"];
  redeem("device-two");
  const std::string sent = code();
  const std::string wrong = sent == "999999" ? "999998" : "999999";
  EXPECT_EQ(redeem("device-two", wrong)["result"], "reconfirm-required");
  EXPECT_EQ(redeem("device-two", wrong)["result"], "reconfirm-required");
  // The third miss is itself answered with a refusal, not with another request for a code.
  EXPECT_EQ(redeem("device-two", wrong)["result"], "refused");
  EXPECT_EQ(status(), "locked");
  EXPECT_EQ(redeem("device-two", sent)["result"], "refused");
  EXPECT_EQ(redeem("device-one")["result"], "refused");
  EXPECT_THROW(read(firstToken, "device-one"), svc::ServiceError);
}

TEST_F(GuestLink, ExpiredRevokedAndWrongLinksAreRefusedAlike) {
  const std::string token = redeem("device-one")["token"];
  // A wrong secret and an unknown id get the same result, so the answer does not tell whether a
  // link exists.
  json wrongSecret = {{"op", "redeem"}, {"token", sid}, {"redeemSecret", secret + "x"}, {"deviceSecret", "device-one"}};
  EXPECT_EQ(guest(wrongSecret)["result"], "refused");
  json unknown = {{"op", "redeem"}, {"token", "no-such"}, {"redeemSecret", secret}, {"deviceSecret", "device-one"}};
  EXPECT_EQ(guest(unknown)["result"], "refused");

  // a session token lives two hours; the link itself, three weeks
  now += 2 * 3600;
  // The clock stands exactly 7200 seconds after the redeem, so a token is already dead at its last
  // second, while the link still opens a new session.
  EXPECT_THROW(read(token, "device-one"), svc::ServiceError);
  EXPECT_EQ(redeem("device-one")["result"], "open");
  // Now two hours and 21 days after issuing, past the three weeks.
  now += 21 * 24 * 3600;
  EXPECT_EQ(redeem("device-one")["result"], "refused");
  EXPECT_EQ(status(), "expired");
}

TEST_F(GuestLink, ARevokedLinkStopsAtOnceAndAnExpiredCodeNoLongerOpens) {
  const std::string token = redeem("device-one")["token"];
  redeem("device-two");
  const std::string sent = code();
  // Sixteen minutes outlive the code but neither the link nor the session token. The late code
  // therefore leads to another confirmation, not a refusal, and the token read below can fail only
  // because of the revocation.
  now += 16 * 60;
  EXPECT_EQ(redeem("device-two", sent)["result"], "reconfirm-required");

  // Written straight to the store: the next call must notice the changed status by itself.
  core.store.update(core.m("MagicLinkSession"), "tA", {{"id", sid}, {"status", "revoked"}}, nullptr);
  EXPECT_THROW(read(token, "device-one"), svc::ServiceError);
  EXPECT_EQ(redeem("device-one")["result"], "refused");
}

TEST_F(GuestLink, TheDecisionNeedsItsOwnMailedCodeAndIsTheStaffDecision) {
  const std::string token = redeem("device-one")["token"];
  // Fields in `extra` are laid over the common ones, so each call states only its phase and form.
  auto determine = [&](json extra) {
    json a = {{"op", "determine"}, {"token", token}, {"deviceSecret", "device-one"}};
    a.update(extra);
    return guest(a);
  };
  const json form = {{"phase", "submit"},
                     {"determinationKind", "reversed"},
                     {"determinationReason", " Records 1-3 are not exempt. "},
                     {"determinedAt", "2026-12-08"}};
  // no code asked for yet: a mismatch, counted like any wrong code
  EXPECT_EQ(determine(form)["result"], "code-mismatch");
  ASSERT_EQ(determine({{"phase", "request-code"}})["result"], "code-sent");
  const std::string sent = code();
  json withCode = form;
  withCode["reconfirmCode"] = sent;
  // a form the staff decision would refuse is refused before the code is tried
  for (const auto& [field, value] : std::vector<std::pair<std::string, std::string>>{
           {"determinationKind", "upheld"}, {"determinationReason", "  "}, {"determinedAt", "2026-02-30"}}) {
    // One field is spoiled at a time while the code stays right, so each refusal is due to that
    // field. The last one is a date that does not exist.
    json bad = withCode;
    bad[field] = value;
    EXPECT_THROW(determine(bad), svc::ServiceError) << field;
  }
  // The mismatch above already counted once. Had these three refusals counted too, the link would
  // have passed its limit of three and be locked.
  EXPECT_EQ(status(), "bound");
  const json done = determine(withCode);
  ASSERT_EQ(done["result"], "determined");
  const json appeal = *core.store.get(core.m("Appeal"), "tA", appealId);
  EXPECT_EQ(appeal["status"], "determined");
  EXPECT_EQ(appeal["determinationKind"], "reversed");
  EXPECT_EQ(appeal["determinationReason"], "Records 1-3 are not exempt.");
  const json request = *core.store.get(core.m("Request"), "tA", requestId);
  const json events = json::parse(request["clockEventsJson"].get<std::string>());
  // The decision is appended after the appeal-received event the fixture stored.
  EXPECT_EQ(events.back()["type"], "appeal-determined");
  EXPECT_EQ(events.back()["date"], "2026-12-08");
  // The clock state saved with the request must have been worked out again from the new event, not
  // just the event list extended.
  const json state = json::parse(request["clockStateJson"].get<std::string>());
  EXPECT_EQ(state["appealCycles"][0]["determinedDate"], "2026-12-08");
  // the trail names the link, not a staff user and not the address
  bool audited = false;
  for (const json& e : core.store.listAll(core.m("Event"), "tA"))
    if (e.value("type", "") == "appeal.determined") {
      // Without this flag the loop would pass even if no such event had been written.
      audited = true;
      EXPECT_EQ(e["actor"], "api-key:magic-link:" + sid);
    }
  EXPECT_TRUE(audited);
  // the code is spent, and a decided appeal takes no second decision
  EXPECT_THROW(determine(withCode), svc::ServiceError);
  EXPECT_THROW(determine({{"phase", "request-code"}}), svc::ServiceError);
}

// Both devices are used first, so that the link's secret, a session token, two device secrets and
// a pending code have all passed through the service before the tables are searched.
TEST_F(GuestLink, NoSecretIsKeptInTheClear) {
  const std::string token = redeem("device-secret-one")["token"];
  redeem("device-secret-two");
  const std::string sent = code();
  std::vector<std::string> secrets = {secret, token, "device-secret-one", "device-secret-two"};
  auto db = core.pool.acquire();
  // Taking the table names from the database itself means a table added later is searched as well.
  auto tables = db->prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
  while (tables.step()) {
    auto rows = db->prepare("SELECT * FROM \"" + tables.text(0) + "\"");
    while (rows.step())
      for (int c = 0; c < rows.columns(); ++c) {
        const std::string cell = rows.text(c);
        // Searched as a substring, since a secret could also sit inside a longer JSON text.
        for (const auto& s : secrets) EXPECT_EQ(cell.find(s), std::string::npos) << tables.text(0);
        // the pending code sits only as a salted hash
        EXPECT_NE(cell, sent) << tables.text(0);
      }
  }
}

TEST_F(GuestLink, IssuingIsForAppealStaffOfTheTenantAndTheGuestDoorForTheKeyAlone) {
  const json args = {{"appealId", appealId}, {"email", "counsel@law.example"}};
  EXPECT_THROW(ops.call(staff("reviewer"), "issueMagicLink", args), svc::ServiceError);
  EXPECT_THROW(ops.call(key, "issueMagicLink", args), svc::ServiceError);
  // The right role in another tenant is not enough.
  svc::Principal elsewhere = Core::user("tB", "rao9");
  elsewhere.roles = {"rao"};
  EXPECT_THROW(ops.call(elsewhere, "issueMagicLink", args), svc::ServiceError);
  // A line break in the address would let its second half become a mail header of its own.
  EXPECT_THROW(ops.call(rao, "issueMagicLink", {{"appealId", appealId}, {"email", "a@b.example\r\nBcc: x@y.example"}}),
               svc::ServiceError);
  EXPECT_THROW(ops.call(rao, "magicLinkGuest", {{"op", "redeem"}}), svc::ServiceError);
  EXPECT_NO_THROW(ops.call(staff("appeals-officer"), "issueMagicLink", args));
}

// The trail records each link sent (the one of the fixture), naming the link and never the address.
TEST_F(GuestLink, AnIssuedLinkIsRecordedWithoutItsAddress) {
  // The fixture issued exactly one link, so one event is expected, and its payload is searched for
  // the part of the address before the domain.
  std::vector<json> issued;
  for (const auto& e : core.store.listAll(core.m("Event"), "tA"))
    if (e.value("type", "") == "magic-link.issued") issued.push_back(e);
  ASSERT_EQ(issued.size(), 1u);
  EXPECT_EQ(issued[0]["appealId"], appealId);
  EXPECT_EQ(issued[0]["requestId"], requestId);
  EXPECT_EQ(json::parse(issued[0]["payloadJson"].get<std::string>())["sessionId"], sid);
  EXPECT_EQ(issued[0]["payloadJson"].get<std::string>().find("counsel@"), std::string::npos);
}

}  // namespace
}  // namespace ledgrove::svctest
