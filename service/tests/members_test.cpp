// Members and devices as an administrator manages them: invitations with a mailed
// temporary password, the membership switches with the last-administrator guard, and
// devices whose sign-out ends the sign-ins made on them.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "auth/keys.h"
#include "fixture.h"
#include "identity/admin.h"
#include "identity/api.h"
#include "identity/srp.h"
#include "identity/store.h"
#include "mail/letter_mail.h"
#include "ops/admin/devices.h"

using namespace ledgrove;
using ledgrove::svctest::Core;
using ledgrove::svctest::refusal;
using nlohmann::json;

namespace {

// Drives the administrator operations through a real OperationWing and checks their effects in the
// stores. For each test a fixture builds the record store, an outbox folder for mail and the
// identity API, all over one Core, and joins them to the operations through the account bridge and
// one settable clock. A test sends an operation as some principal, then reads back the answer, the
// stored rows, the accounts, the sessions and the mailed letters. Refusals mostly run from tables
// of cases, followed by a check that nothing changed. The signing key is generated on first use
// and then shared by the fixtures, while everything else is built anew per test.
const svc::RsaKey& membersSigningKey() {
  static const svc::RsaKey k = svc::RsaKey::generate();
  return k;
}

// The members build on one another in declaration order, which is also the order C++ initializes
// them in: core first, then mail and identity, then accounts, then ops, which takes the addresses
// of mail, origin and accounts. Moving a member above one it uses would hand out something not yet
// constructed.
class Members : public ::testing::Test {
 protected:
  Core core;
  // Seconds since the epoch. The clocks given to identity and ops are lambdas that read this
  // member at each call, so a test that adds to it moves both together.
  std::int64_t now = 1'800'000'000;
  std::string origin = "https://records.example.gov";
  // The settings come from a lambda called on the spot, so the outbox path can be taken from this
  // test's own directory. mails() reads the same folder.
  svc::LetterMail mail{[this] {
    svc::MailSettings s;
    s.outboxDir = core.dir.path() / "outbox";
    return s;
  }()};
  // Runs on the same pool as core.store, so a test can look at accounts here and at membership
  // rows there after a single operation.
  svc::IdentityApi identity{core.pool,
                            [this] {
                              svc::IdentityConfig c;
                              c.userPoolId = "us-east-1_Test";
                              c.clientId = "client";
                              c.issuer = "https://issuer.invalid";
                              c.fakeUserKey = "0123456789abcdef0123456789abcdef";
                              c.now = [this] { return now; };
                              return c;
                            }(),
                            membersSigningKey()};
  // The pool id has to match c.userPoolId above and the one in opens(), because a password
  // verifier is computed from the pool name as well as the password.
  svc::StaffAccounts accounts{identity.store(), "us-east-1_Test"};
  svc::OperationWing ops{svc::Deps{core.store, core.model, core.objects, core.desk, core.recognition, svc::Clock{[this] {
                                     return std::chrono::system_clock::time_point(std::chrono::seconds(now));
                                   }},
                                   &core.content, &mail, &origin, nullptr, nullptr, &accounts}};
  // The sub is the userId of the membership that SetUp inserts, so this principal and adminRow are
  // the same person. Operations act on the role carried here.
  svc::Principal admin = staff("agency", "admin-1", "tenant-admin");

  // Tenants come first because the rows that follow belong to them. After this, agency has exactly
  // one membership, an active tenant-admin; the last-administrator cases and the row count of 1
  // after a failed mailing both rest on that.
  void SetUp() override {
    for (const char* t : {"agency", "other"}) svc::addTenant(core.store, t, t);
    svc::migrateDeviceKeys(core.pool);
    adminRow = member("agency", "admin-1", "admin@agency.example", {"tenant-admin"});
    dept = core.store.insertRaw(core.m("Department"), "agency", {{"name", "Police"}, {"slug", "police"}})["id"];
  }

  static svc::Principal staff(const std::string& tenant, const std::string& sub, const std::string& role) {
    svc::Principal p = Core::user(tenant, sub);
    p.roles = {role};
    return p;
  }
  // Writes the row straight into the store and bypasses inviteUser: no letter is sent and the
  // status can be set freely, for example to deactivated. Tests that need a sign-in account as
  // well go through inviteUser instead.
  json member(const std::string& tenant, const std::string& userId, const std::string& email, json roles,
              const std::string& status = "active") {
    return core.store.insertRaw(core.m("Membership"), tenant,
                                {{"userId", userId}, {"email", email}, {"roles", roles}, {"status", status}});
  }
  // An operation may answer with JSON or with a string that holds JSON. The string form is parsed
  // here so that tests can index both alike.
  json call(const svc::Principal& who, const std::string& op, const json& args) {
    json out = ops.call(who, op, args);
    return out.is_string() ? json::parse(out.get<std::string>()) : out;
  }
  // Gives the full text of each letter in the outbox. A folder that does not exist yet counts as
  // no mail. Directory iteration has no defined order, so callers must not take the last element
  // for the newest letter.
  std::vector<std::string> mails() {
    std::vector<std::string> out;
    if (!std::filesystem::exists(core.dir.path() / "outbox")) return out;
    for (const auto& e : std::filesystem::directory_iterator(core.dir.path() / "outbox")) {
      std::ifstream in(e.path());
      std::stringstream s;
      s << in.rdbuf();
      out.push_back(s.str());
    }
    return out;
  }
  // Captures the run of letters, digits, underscores and hyphens after the label, and gives an
  // empty string when the letter has no such line.
  static std::string mailedPassword(const std::string& mail) {
    std::smatch m;
    return std::regex_search(mail, m, std::regex("Temporary password: ([A-Za-z0-9_-]+)")) ? m[1].str() : "";
  }
  // The mailed password opens the account: its verifier, made with the stored salt, matches.
  bool opens(const std::string& email, const std::string& password) {
    // SRP stores no password, so the check recomputes the verifier from the pool name, the user's
    // sub, the candidate password and the stored salt, and compares the hex. An unknown address
    // gives false.
    auto u = identity.store().userByEmail(email);
    return u && svc::srp::makeVerifier(svc::srp::poolName("us-east-1_Test"), u->sub, password, u->saltHex).verifierHex ==
                    u->verifierHex;
  }
  // A missing row comes back as JSON null rather than an error, so a test that then reads a field
  // from it fails at that point. The lookup is by tenant as well as id.
  json row(const char* model, const std::string& tenant, const json& id) {
    return core.store.get(core.m(model), tenant, id.get<std::string>()).value_or(json());
  }

  json adminRow, dept;
};

TEST_F(Members, InvitationMakesAnInvitedAccountAndMailsATemporaryPasswordOnce) {
  const json answer = call(admin, "inviteUser",
                           {{"email", " New.Clerk@Agency.example "},
                            {"displayName", " Robin Park "},
                            {"roles", {"intake-clerk"}},
                            {"deptScope", {dept}}});
  EXPECT_EQ(answer, json({{"alreadyMember", false}, {"canResend", false}, {"status", "invited"}, {"emailSent", true}}));

  auto user = identity.store().userByEmail("new.clerk@agency.example");
  ASSERT_TRUE(user);
  EXPECT_TRUE(user->mustChangePassword);
  EXPECT_EQ(user->tenantId, "agency");
  EXPECT_EQ(user->roles, std::vector<std::string>{"intake-clerk"});
  EXPECT_EQ(user->deptScope, std::vector<std::string>{dept.get<std::string>()});

  auto sent = mails();
  // An assertion that stops the test, since the lines below index sent[0].
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("To: \"Robin Park\" <new.clerk@agency.example>"), std::string::npos) << sent[0];
  EXPECT_NE(sent[0].find("https://records.example.gov"), std::string::npos);
  const std::string password = mailedPassword(sent[0]);
  ASSERT_GE(password.size(), 12u);
  EXPECT_TRUE(opens("new.clerk@agency.example", password));

  // the membership row and the audit trail never hold the password
  svc::PageRequest all;
  all.limit = 50;
  // Without this flag the checks inside the loop would pass unnoticed if no row carried the
  // address.
  bool found = false;
  for (const auto& m : core.store.list(core.m("Membership"), "agency", all).rows)
    if (m.value("email", "") == "new.clerk@agency.example") {
      found = true;
      EXPECT_EQ(m.value("status", ""), "invited");
      EXPECT_EQ(m.value("displayName", ""), "Robin Park");
      EXPECT_EQ(m.value("userId", ""), user->sub);
      // Searching the whole serialized row catches the password in whatever field it might appear,
      // not just in an expected one.
      EXPECT_EQ(m.dump().find(password), std::string::npos);
    }
  EXPECT_TRUE(found);
  for (const auto& e : core.store.list(core.m("Event"), "agency", all).rows)
    EXPECT_EQ(e.dump().find(password), std::string::npos);

  // asked again, the pending invitation is reported and nothing new is sent
  EXPECT_EQ(call(admin, "inviteUser", {{"email", "new.clerk@agency.example"}, {"roles", {"rao"}}}),
            json({{"alreadyMember", true}, {"canResend", true}, {"status", "invited"}, {"emailSent", false}}));
  // The repeated request named a different role, rao, and still only reported the pending
  // invitation. The outbox count shows that no second letter was written.
  EXPECT_EQ(mails().size(), 1u);

  // a re-send replaces the temporary password: the old one no longer opens the account
  now += 60;
  // A re-send is accepted with an empty role list, while a first invitation without roles is
  // refused. The empty list is spelled json::array() because empty braces would not produce an
  // array.
  call(admin, "inviteUser", {{"email", "new.clerk@agency.example"}, {"roles", json::array()}, {"resend", true}});
  sent = mails();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(opens("new.clerk@agency.example", password));
  // The two letters arrive in no fixed order, so the new password is found by elimination: if
  // sent[0] holds the old one, the new one is in sent[1], otherwise it is in sent[0].
  const std::string second = mailedPassword(sent[0]) == password ? mailedPassword(sent[1]) : mailedPassword(sent[0]);
  EXPECT_TRUE(opens("new.clerk@agency.example", second));
}

TEST_F(Members, InvitationRefusals) {
  // Inviting someone who is already active is answered, not refused, and canResend is false,
  // unlike for a pending invitation. The capitals in the request show that the match ignores case.
  member("agency", "sub-active", "active@agency.example", {"rao"});
  EXPECT_EQ(call(admin, "inviteUser", {{"email", "ACTIVE@agency.example"}, {"roles", {"rao"}}}),
            json({{"alreadyMember", true}, {"canResend", false}, {"status", "active"}, {"emailSent", false}}));

  // One refused invitation: who asks, with what arguments, and the exact text expected. The what
  // field only labels a failure.
  struct Case {
    const char* what;
    svc::Principal who;
    json args;
    const char* message;
  } cases[] = {
      {"not an administrator",
       staff("agency", "rao-1", "rao"),
       {{"email", "x@agency.example"}, {"roles", {"rao"}}},
       "Not Authorized to access inviteUser on type Mutation"},
      {"the auditor role",
       admin,
       {{"email", "x@agency.example"}, {"roles", {"auditor"}}},
       "role auditor cannot be given by invitation"},
      {"no role", admin, {{"email", "x@agency.example"}, {"roles", json::array()}}, "choose at least one role"},
      {"two addresses",
       admin,
       {{"email", "x@agency.example, y@agency.example"}, {"roles", {"rao"}}},
       "email must be one email address"},
      {"another agency's department",
       admin,
       {{"email", "x@agency.example"}, {"roles", {"rao"}}, {"deptScope", {"no-such-dept"}}},
       "unknown department no-such-dept"},
      {"a re-send of an active member",
       admin,
       {{"email", "active@agency.example"}, {"resend", true}},
       "there is no pending invitation for active@agency.example to re-send"},
  };
  // The comparison is on the whole message, so a case that is refused for some other reason fails
  // too.
  for (const auto& c : cases) EXPECT_EQ(refusal([&] { call(c.who, "inviteUser", c.args); }), c.message) << c.what;
  // This has to stand before the next invitation, which succeeds and would put a letter in the
  // outbox.
  EXPECT_TRUE(mails().empty());

  // an account of another agency is not taken over
  call(staff("other", "other-admin", "tenant-admin"), "inviteUser", {{"email", "shared@town.example"}, {"roles", {"rao"}}});
  // One address has one account, here already held by the other agency. The refusal says only that
  // the address cannot be invited and does not tell the administrator that another agency has it.
  EXPECT_EQ(refusal([&] {
              call(admin, "inviteUser", {{"email", "shared@town.example"}, {"roles", {"rao"}}});
            }),
            "shared@town.example cannot be invited to this agency");
}

TEST_F(Members, AnInvitationThatCannotBeMailedLeavesNothingBehind) {
  svc::MailSettings s;
  s.outboxDir = core.dir.path() / "outbox";
  s.failEveryDelivery = true;
  svc::LetterMail failing{s};
  // A second wing over the same store and accounts, differing in its mailer, which fails each
  // delivery, and in its clock. Whatever it left behind would therefore show up through the
  // fixture's own identity and core.
  svc::OperationWing wing{svc::Deps{core.store, core.model, core.objects, core.desk, core.recognition, svc::Clock{},
                                    &core.content, &failing, &origin, nullptr, nullptr, &accounts}};
  EXPECT_NE(refusal([&] {
              wing.call(admin, "inviteUser", {{"email", "lost@agency.example"}, {"roles", {"rao"}}});
            }).find("the invitation e-mail could not be sent"),
            std::string::npos);
  // Both halves of an invitation are checked, the account here and the membership row below,
  // because a failed mailing must undo each of them.
  EXPECT_FALSE(identity.store().userByEmail("lost@agency.example"));
  svc::PageRequest all;
  all.limit = 50;
  // The one row is the administrator's from SetUp. A leftover invitation would make it two.
  EXPECT_EQ(core.store.list(core.m("Membership"), "agency", all).rows.size(), 1u);
}

TEST_F(Members, AnInvitationDatesItsPasswordAndFirstSignInActivatesIt) {
  call(admin, "inviteUser", {{"email", "late@agency.example"}, {"roles", {"rao"}}});
  auto user = identity.store().userByEmail("late@agency.example");
  ASSERT_TRUE(user);
  // The date is taken from the fixture clock, so it can be compared exactly instead of within a
  // tolerance.
  EXPECT_EQ(user->temporarySince, now);
  // Calls the step that accepts an invitation directly, with the account as it was read, and so
  // needs no password exchange.
  identity.markInvitationAccepted(*user);
  svc::PageRequest mine;
  mine.keyEquals = {{"userId", user->sub}};
  mine.limit = 5;
  // The row is found by userId, which ties the membership to the account. The call to at(0) throws
  // if there is none, so a missing row cannot pass.
  EXPECT_EQ(core.store.list(core.m("Membership"), "agency", mine).rows.at(0).value("status", ""), "active");
}

TEST_F(Members, MembershipSwitchesAndTheLastAdministrator) {
  const json clerk = member("agency", "clerk-1", "clerk@agency.example", {"intake-clerk"});
  // Three calls, one switch each, and a single read afterwards: this also shows that setting one
  // switch leaves the earlier ones as they were.
  call(admin, "setMembership", {{"membershipId", clerk["id"]}, {"emailNotifications", false}});
  call(admin, "setMembership", {{"membershipId", clerk["id"]}, {"morningDigest", true}});
  call(admin, "setMembership", {{"membershipId", clerk["id"]}, {"status", "deactivated"}});
  json stored = row("Membership", "agency", clerk["id"]);
  // The default is JSON null, which is not equal to false, so a switch that was never written
  // fails here instead of passing as off.
  EXPECT_EQ(stored.value("emailNotifications", json()), false);
  EXPECT_EQ(stored.value("morningDigest", json()), true);
  EXPECT_EQ(stored.value("status", ""), "deactivated");
  call(admin, "setMembership", {{"membershipId", clerk["id"]}, {"status", "active"}});
  EXPECT_EQ(row("Membership", "agency", clerk["id"]).value("status", ""), "active");

  const json invited = member("agency", "inv-1", "inv@agency.example", {"rao"}, "invited");
  const json foreign = member("other", "o-1", "o@other.example", {"rao"});
  // As in the other tables, except that an empty message stands for a refusal containing "not
  // found", which is the answer for another agency's member.
  struct Case {
    const char* what;
    svc::Principal who;
    json args;
    const char* message;
  } cases[] = {
      {"not an administrator",
       staff("agency", "rao-1", "rao"),
       {{"membershipId", clerk["id"]}, {"emailNotifications", true}},
       "Not Authorized to access setMembership on type Mutation"},
      {"another agency's member", admin, {{"membershipId", foreign["id"]}, {"status", "deactivated"}}, ""},
      {"two switches at once",
       admin,
       {{"membershipId", clerk["id"]}, {"emailNotifications", true}, {"morningDigest", false}},
       "give exactly one of status, emailNotifications or morningDigest"},
      {"a made-up status", admin, {{"membershipId", clerk["id"]}, {"status", "invited"}}, "status must be active or deactivated"},
      {"activating an invitation",
       admin,
       {{"membershipId", invited["id"]}, {"status", "active"}},
       "an invited member becomes active by signing in"},
      {"the last administrator",
       admin,
       {{"membershipId", adminRow["id"]}, {"status", "deactivated"}},
       "admin@agency.example is the agency's last active administrator — make someone else an administrator first"},
  };
  for (const auto& c : cases) {
    const std::string message = refusal([&] { call(c.who, "setMembership", c.args); });
    if (std::string(c.message).empty())
      EXPECT_NE(message.find("not found"), std::string::npos) << c.what << ": " << message;
    else
      EXPECT_EQ(message, c.message) << c.what;
  }
  // The refusal alone would not prove that the other agency's row was left untouched.
  EXPECT_EQ(row("Membership", "other", foreign["id"]).value("status", ""), "active");

  // with a second active administrator the first may go
  member("agency", "admin-2", "second@agency.example", {"tenant-admin", "rao"});
  // Must follow the table, whose last case needs a single active administrator. The second one
  // holds rao as well, so the guard looks for tenant-admin among a member's roles. The
  // administrator here deactivates their own membership.
  call(admin, "setMembership", {{"membershipId", adminRow["id"]}, {"status", "deactivated"}});
  EXPECT_EQ(row("Membership", "agency", adminRow["id"]).value("status", ""), "deactivated");
}

TEST_F(Members, TurnoverHandsTheLeaversOpenRequestsToASuccessorWhoIsMadeAnOfficerFirst) {
  const json leaver = member("agency", "rao-old", "old@agency.example", {"rao"});
  // the successor is already here, as a reviewer, with an account of their own
  call(admin, "inviteUser", {{"email", "next@agency.example"}, {"roles", {"reviewer"}}});
  const auto account = identity.store().userByEmail("next@agency.example");
  ASSERT_TRUE(account);
  // Inserts a request with only the two fields that the handover goes by and returns its id.
  auto request = [&](const char* status, const char* owner) {
    return core.store.insertRaw(core.m("Request"), "agency", {{"status", status}, {"assignedRao", owner}})["id"];
  };
  const json open = request("routed", "rao-old"), answered = request("responded", "rao-old");
  const json closed = request("closed", "rao-old"), others = request("routed", "someone-else");

  // The successor's address is given with spaces and capitals and still finds the member. The
  // successor is also still only invited, so a pending member can take over.
  const json done =
      call(admin, "setMembership",
           {{"membershipId", leaver["id"]}, {"status", "deactivated"}, {"successorEmail", " Next@Agency.example "}});
  EXPECT_EQ(done["status"], "deactivated");
  // Of the four requests, the routed and the responded one move. The closed one stays although the
  // leaver owns it, and the last belongs to someone else, which leaves 2.
  EXPECT_EQ(done["handedOff"], 2);
  EXPECT_EQ(row("Request", "agency", open)["assignedRao"], account->sub);
  EXPECT_EQ(row("Request", "agency", answered)["assignedRao"], account->sub);
  EXPECT_EQ(row("Request", "agency", closed)["assignedRao"], "rao-old");  // the record of who answered it stays
  EXPECT_EQ(row("Request", "agency", others)["assignedRao"], "someone-else");
  // the successor holds the records-officer role in the membership and in their sign-in
  svc::PageRequest all;
  all.limit = 50;
  for (const auto& m : core.store.list(core.m("Membership"), "agency", all).rows) {
    if (m.value("email", "") == "next@agency.example") {
      // The new role is added after the old one, not put in its place. The order matters to this
      // comparison.
      EXPECT_EQ(m["roles"], json({"reviewer", "rao"}));
    }
  }
  // Roles are kept twice, in the membership row and in the account. Changing just one would leave
  // the agency's list and the person's sign-in disagreeing.
  EXPECT_EQ(identity.store().userBySub(account->sub)->roles, (std::vector<std::string>{"reviewer", "rao"}));
}

TEST_F(Members, TurnoverIsRefusedBeforeAnyoneIsDeactivatedWhenTheSuccessorCannotTakeOver) {
  const json leaver = member("agency", "rao-old", "old@agency.example", {"rao"});
  member("agency", "rao-gone", "gone@agency.example", {"rao"}, "deactivated");
  // A successor who cannot take over and the full refusal. The last address differs from the
  // leaver's only in capitals, so the same-person check must ignore case.
  struct Case {
    const char* successor;
    const char* message;
  } cases[] = {
      {"stranger@agency.example", "stranger@agency.example is not a member yet — invite them first. Nobody was deactivated."},
      {"gone@agency.example",
       "gone@agency.example is a deactivated member — turnover did not retire old@agency.example. Reactivate "
       "gone@agency.example (or its role) in the Users table first, or choose a different successor."},
      {"OLD@agency.example", "the successor must be a different person than the outgoing RAO"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal([&] {
                call(admin, "setMembership",
                     {{"membershipId", leaver["id"]}, {"status", "deactivated"}, {"successorEmail", c.successor}});
              }),
              c.message)
        << c.successor;
    // Checked after each case, because the next one needs the same leaver still active to be a
    // fair trial.
    EXPECT_EQ(row("Membership", "agency", leaver["id"])["status"], "active") << c.successor;
  }
  EXPECT_EQ(refusal([&] {
              call(admin, "setMembership",
                   {{"membershipId", leaver["id"]}, {"status", "active"}, {"successorEmail", "x@agency.example"}});
            }),
            "successorEmail goes only with status deactivated");
}

TEST_F(Members, ARefusedTurnoverChangesNobodyAndNeverMakesTheAuditorAnOfficer) {
  member("agency", "aud-1", "audit@agency.example", {"auditor"});
  const json leaver = member("agency", "rao-old", "old@agency.example", {"rao"});
  // a successor who would be made an officer: invited as a reviewer, with an account
  call(admin, "inviteUser", {{"email", "next@agency.example"}, {"roles", {"reviewer"}}});
  // Puts all of the agency's membership rows and the successor's account roles into one string, so
  // that a change to either store shows up as a difference.
  const auto unchanged = [&] {
    return json(core.store.listAll(core.m("Membership"), "agency")).dump() + "|" +
           json(identity.store().userByEmail("next@agency.example")->roles).dump();
  };
  // Taken after the invitation, which itself adds a row and an account.
  const std::string before = unchanged();
  // The leaver varies here: the first case fails on the successor, the second on the leaver, who
  // is the only administrator.
  struct Case {
    json leaver;
    const char* successor;
    const char* message;
  } cases[] = {
      {leaver["id"], "audit@agency.example",
       "audit@agency.example is an auditor, and an auditor is never given records work. The successor can be any other member "
       "who "
       "is not signed out, or someone new to invite. Nobody was deactivated."},
      // judged only once the successor was found fit: the role is not given either
      {adminRow["id"], "next@agency.example",
       "admin@agency.example is the agency's last active administrator — make someone else an administrator first"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        refusal([&] {
          call(admin, "setMembership", {{"membershipId", c.leaver}, {"status", "deactivated"}, {"successorEmail", c.successor}});
        }),
        c.message)
        << c.successor;
    // In the second case the successor is fit and would gain rao. If the role were granted before
    // the administrator check, the refusal would still come but the snapshot would differ.
    EXPECT_EQ(unchanged(), before) << c.successor;
  }
}

TEST_F(Members, SigningADeviceOutEndsTheSignInsMadeOnIt) {
  call(admin, "inviteUser", {{"email", "desk@agency.example"}, {"roles", {"rao"}}});
  auto user = identity.store().userByEmail("desk@agency.example");
  ASSERT_TRUE(user);
  svc::Principal desk = staff("agency", user->sub, "rao");
  desk.sessionId = "session-desk";
  // The session is opened in the store by hand, for an hour from the fixture clock, under the same
  // id as the principal carries. That id is what links the device, the sign-in and the later
  // sign-out.
  identity.store().openSession({desk.sessionId, user->sub, now, now + 3600, false}, "refresh-hash-desk");
  // The same user with a second session, on which no device gets registered. It shows that a
  // sign-out reaches the session and not the whole account.
  svc::Principal elsewhere = desk;
  elsewhere.sessionId = "session-laptop";
  identity.store().openSession({elsewhere.sessionId, user->sub, now, now + 3600, false}, "refresh-hash-laptop");

  const json deviceId = call(desk, "registerDevice", {{"label", " Front desk "}, {"installScope", "machine"}})["deviceId"];
  // the same sign-in registering again is the same computer, seen again
  EXPECT_EQ(call(desk, "registerDevice", json::object())["deviceId"], deviceId);
  // Read after the second registration, which gave no label, so it also shows that an empty repeat
  // does not wipe the label or the install scope.
  json device = row("Device", "agency", deviceId);
  EXPECT_EQ(device.value("label", ""), "Front desk");
  EXPECT_EQ(device.value("installScope", ""), "machine");
  EXPECT_EQ(device.value("registeredBy", ""), "user:" + user->sub);
  EXPECT_EQ(device.value("revoked", json()), false);

  call(admin, "renameDevice", {{"deviceId", deviceId}, {"label", "  Clerk counter  "}});
  EXPECT_EQ(row("Device", "agency", deviceId).value("label", ""), "Clerk counter");

  // Inserted without a revoked field, so the later comparison with JSON null proves that the
  // refused sign-out wrote nothing to it.
  const json foreign = core.store.insertRaw(core.m("Device"), "other", {{"label", "Theirs"}});
  // These messages are matched as a part of the refusal, not as the whole. The unknown scope is
  // tried from a principal with a session, since without one the call could be refused for that
  // reason instead.
  struct Case {
    const char* what;
    svc::Principal who;
    const char* op;
    json args;
    const char* message;
  } cases[] = {
      {"rename by a records officer",
       desk,
       "renameDevice",
       {{"deviceId", deviceId}, {"label", "Mine"}},
       "Not Authorized to access renameDevice on type Mutation"},
      {"sign-out by a records officer",
       desk,
       "revokeDevice",
       {{"deviceId", deviceId}},
       "Not Authorized to access revokeDevice on type Mutation"},
      {"an empty name", admin, "renameDevice", {{"deviceId", deviceId}, {"label", "   "}}, "label must not be empty"},
      {"another agency's device", admin, "revokeDevice", {{"deviceId", foreign["id"]}}, "not found"},
      {"a token with no sign-in", admin, "registerDevice", json::object(), "a device registers from a sign-in"},
      {"an unknown install scope",
       elsewhere,
       "registerDevice",
       {{"installScope", "everyone"}},
       "installScope must be machine or user"},
  };
  for (const auto& c : cases) {
    const std::string message = refusal([&] { call(c.who, c.op, c.args); });
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
  EXPECT_EQ(row("Device", "other", foreign["id"]).value("revoked", json()), json());

  // Establishes that the token is live beforehand, so that the false below can be put down to the
  // sign-out.
  EXPECT_TRUE(identity.accessTokenLive(desk));
  call(admin, "revokeDevice", {{"deviceId", deviceId}});
  device = row("Device", "agency", deviceId);
  EXPECT_EQ(device.value("revoked", json()), true);
  EXPECT_EQ(device.value("revokedBy", ""), "user:admin-1");
  EXPECT_FALSE(device.value("revokedAt", "").empty());
  // the computer's sign-in is over, its refresh refused; the user's other sign-in lives on
  EXPECT_FALSE(identity.accessTokenLive(desk));
  EXPECT_TRUE(identity.store().session(desk.sessionId)->revoked);
  EXPECT_TRUE(identity.accessTokenLive(elsewhere));
  // signing it out again changes nothing
  const std::string at = device.value("revokedAt", "");
  now += 100;
  // The clock has moved by 100 seconds, so a second sign-out that wrote its own time would change
  // revokedAt. The call must succeed and leave the first time in place.
  call(admin, "revokeDevice", {{"deviceId", deviceId}});
  EXPECT_EQ(row("Device", "agency", deviceId).value("revokedAt", ""), at);
}

TEST_F(Members, OneComputerStaysOneDeviceByItsKeyWhoeverSignsInOnIt) {
  // Signs a user in under a new session id and invites them the first time only. The sessions
  // differ on each call, so when two registrations meet on one device it is the key that joins
  // them.
  auto signIn = [&](const std::string& email, const std::string& session) {
    if (!identity.store().userByEmail(email)) call(admin, "inviteUser", {{"email", email}, {"roles", {"intake-clerk"}}});
    auto user = identity.store().userByEmail(email);
    svc::Principal p = staff("agency", user->sub, "intake-clerk");
    p.sessionId = session;
    identity.store().openSession({session, user->sub, now, now + 3600, false}, "refresh-" + session);
    return p;
  };
  const std::string key = "front-desk-key-0123456789";
  const svc::Principal first = signIn("one@agency.example", "s1"), second = signIn("two@agency.example", "s2");
  const json deviceId = call(first, "registerDevice", {{"label", "Chrome on Linux"}, {"deviceKey", key}})["deviceId"];
  EXPECT_EQ(call(second, "registerDevice", {{"label", "Chrome on Linux"}, {"deviceKey", key}})["deviceId"], deviceId);
  EXPECT_EQ(call(signIn("one@agency.example", "s3"), "registerDevice", {{"deviceKey", key}})["deviceId"], deviceId);
  // Three sign-ins have registered this key by now, s1, s2 and s3, but s1 and s3 are the same
  // person, so the count is 2.
  EXPECT_EQ(row("Device", "agency", deviceId)["distinctUsersSeen"], 2);
  // another computer is another device; the key is never stored as given
  EXPECT_NE(call(signIn("one@agency.example", "s4"), "registerDevice", {{"deviceKey", "laptop-key-0123456789abc"}})["deviceId"],
            deviceId);
  // The whole row is searched, so the key may not appear under any field name.
  EXPECT_EQ(row("Device", "agency", deviceId).dump().find(key), std::string::npos);

  // signed out, the computer's next sign-in sets it up again as a new device, which ends only with its own sign-out
  call(admin, "revokeDevice", {{"deviceId", deviceId}});
  const json again = call(signIn("two@agency.example", "s5"), "registerDevice", {{"deviceKey", key}})["deviceId"];
  EXPECT_NE(again, deviceId);
  // The key now leads to the new device, not to the signed-out one and not to a third. Otherwise
  // each sign-in after a sign-out would add another row.
  EXPECT_EQ(call(signIn("two@agency.example", "s6"), "registerDevice", {{"deviceKey", key}})["deviceId"], again);
  // The key has 5 characters, below the lower limit of 16. The other keys in this test are about
  // 25 long.
  EXPECT_EQ(refusal([&] {
              call(signIn("two@agency.example", "s7"), "registerDevice", {{"deviceKey", "short"}});
            }),
            "deviceKey must be 16 to 128 characters");
}

TEST_F(Members, FreshKeysFromOneUserFoldIntoTheirOwnComputersPastTheBound) {
  call(admin, "inviteUser", {{"email", "busy@agency.example"}, {"roles", {"intake-clerk"}}});
  call(admin, "inviteUser", {{"email", "other@agency.example"}, {"roles", {"intake-clerk"}}});
  const auto signIn = [&](const std::string& email, const std::string& session) {
    auto user = identity.store().userByEmail(email);
    svc::Principal p = staff("agency", user->sub, "intake-clerk");
    p.sessionId = session;
    identity.store().openSession({session, user->sub, now, now + 3600, false}, "refresh-" + session);
    return p;
  };
  // Adding to 100000 keeps the number at six digits, so all keys have the same length of 23,
  // inside the accepted 16 to 128: keyOf(7) ends in 100007.
  const auto keyOf = [](int i) { return "fresh-device-key-" + std::to_string(100000 + i); };
  // the first computer is shared with a colleague: it is never taken over
  const json shared =
      call(signIn("busy@agency.example", "s0"), "registerDevice", {{"label", "Front desk"}, {"deviceKey", keyOf(0)}})["deviceId"];
  call(signIn("other@agency.example", "o0"), "registerDevice", {{"deviceKey", keyOf(0)}});
  // Collects the distinct device ids handed out, so repeats from folding collapse into one entry.
  std::set<std::string> answered;
  // Sixty sign-ins by one user, each with a key not seen before, as from a browser that keeps
  // losing its storage. The clock moves a second each time, so no two registrations share a time.
  for (int i = 1; i <= 60; ++i) {
    now += 1;
    answered.insert(call(signIn("busy@agency.example", "s" + std::to_string(i)), "registerDevice",
                         {{"label", "Chrome on Linux"}, {"deviceKey", keyOf(i)}})["deviceId"]
                        .get<std::string>());
  }
  std::size_t rows = 0;
  // Adds one for each row with a registrant, the comparison counting as 0 or 1.
  for (const json& d : core.store.listAll(core.m("Device"), "agency")) rows += d.value("registeredBy", "") != "";
  // The shared computer and four of the user's own. Without the bound there would be 61 rows, one
  // for each key.
  EXPECT_EQ(rows, 5u);
  EXPECT_EQ(answered.size(), 4u);
  // The shared computer takes up one of the five places but none of the fresh keys is folded into
  // it, so the colleague's device keeps its identity.
  EXPECT_FALSE(answered.count(shared.get<std::string>()));
  // a key folded in still names the computer it was folded into
  EXPECT_TRUE(
      answered.count(call(signIn("busy@agency.example", "again"), "registerDevice", {{"deviceKey", keyOf(60)}})["deviceId"]));
  // Each of the sixty registrations sent the label Chrome on Linux. Had one been folded in here,
  // it could have replaced this name.
  EXPECT_EQ(row("Device", "agency", shared)["label"], "Front desk");
}

TEST_F(Members, CoverageRulesJoinTwoPeopleOverDatesInOrder) {
  // Goes through writeModel, the path for plain model writes, and not through call(). The fields
  // sit under input, as that path expects them.
  auto create = [&](const svc::Principal& who, const std::string& away, const std::string& designee, const std::string& from,
                    const std::string& to) {
    return ops.writeModel(who, "createCoverageRule", core.m("CoverageRule"), svc::OperationWing::ModelWrite::Create,
                          {{"input", {{"userId", away}, {"designeeUserId", designee}, {"fromDate", from}, {"toDate", to}}}});
  };
  member("agency", "away-1", "away@agency.example", {"rao"});
  member("agency", "cover-1", "cover@agency.example", {"rao"});
  member("other", "elsewhere-1", "elsewhere@other.example", {"rao"});
  // Starts and ends on the same day, so a one-day rule is allowed. The table below refuses an end
  // one day before the start, which fixes the boundary between them.
  const json rule = create(admin, "away-1", "cover-1", "2026-03-10", "2026-03-10");
  EXPECT_EQ(row("CoverageRule", "agency", rule["id"]).value("designeeUserId", ""), "cover-1");
  struct Case {
    const char* what;
    svc::Principal who;
    std::string away, designee, from, to;
    const char* message;
  } cases[] = {
      {"not an administrator", staff("agency", "rao-1", "rao"), "away-1", "cover-1", "2026-03-01", "2026-03-02",
       "Not Authorized"},
      {"the same person", admin, "away-1", "away-1", "2026-03-01", "2026-03-02", "designee must be a different person"},
      {"ends before it starts", admin, "away-1", "cover-1", "2026-03-02", "2026-03-01", "coverage end precedes start"},
      {"a date that is not one", admin, "away-1", "cover-1", "March 1", "2026-03-02",
       "fromDate must be a real date (YYYY-MM-DD)"},
      {"nobody away", admin, "ghost-1", "cover-1", "2026-03-01", "2026-03-02",
       "the person away (ghost-1) is not a member of this agency"},
      {"another agency's stand-in", admin, "away-1", "elsewhere-1", "2026-03-01", "2026-03-02",
       "the stand-in (elsewhere-1) is not a member of this agency"},
  };
  for (const auto& c : cases) {
    const std::string message = refusal([&] { create(c.who, c.away, c.designee, c.from, c.to); });
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
  }
  // Only the first rule is stored, so none of the refused calls wrote a row before failing.
  EXPECT_EQ(core.store.listAll(core.m("CoverageRule"), "agency").size(), 1u);
}

}  // namespace
