// Campaigns: the body hash and the shared letter checked against the page's vectors, joining
// and leaving a group, and the main request's letter sent to each member in the member's own
// name, with the member's clock recording the response.
#include <chrono>
#include <fstream>
#include <functional>
#include <map>

#include "domain/campaign_hash.h"
#include "domain/letter_drafter.h"
#include "domain/letter_pack.h"
#include "fixture.h"
#include "mail/letter_mail.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// The expected hashes live in a file, so a change to the hash function has to agree with
// body-hash.json as well as with this test.
TEST(CampaignBodyHash, SharedVectors) {
  // The macro must expand to a string literal, because it is joined to the file name by
  // adjacent-literal concatenation. Without it the test does not compile.
  std::ifstream in(LEDGROVE_CAMPAIGN_VECTORS "/body-hash.json");
  ASSERT_TRUE(in) << "cannot read the campaign vectors";
  const json data = json::parse(in);
  // With an empty list the loop below would run zero times and the test would pass without
  // checking a single hash.
  ASSERT_FALSE(data["cases"].empty());
  for (const auto& c : data["cases"])
    EXPECT_EQ(svc::campaignBodyHash(c["text"].get<std::string>()), c["expected"].get<std::string>()) << c["name"];
}

TEST(CampaignBodyHash, MalformedBytesCountAsTheReplacementCharacter) {
  // The byte 0xFF never occurs in valid UTF-8, and EF BF BD is the UTF-8 form of U+FFFD. Both
  // inputs must therefore hash as the letter a followed by one replacement character.
  EXPECT_EQ(svc::campaignBodyHash("a\xff"), svc::campaignBodyHash("a\xef\xbf\xbd"));
  EXPECT_TRUE(svc::isCampaignBodyHash("1a47e90b"));
  // Each entry breaks the format in one way: upper-case digits, seven digits, nine digits, a
  // letter outside a-f, and no digits at all.
  for (const char* bad : {"1A47E90B", "1a47e90", "1a47e90bb", "1a47e90g", ""}) EXPECT_FALSE(svc::isCampaignBodyHash(bad)) << bad;
}

// The letters are compared through their hashes, so a mismatch shows only two short strings. The
// built letter is printed as well, to make the differing wording visible.
TEST(CampaignSharedLetter, SharedVectors) {
  std::ifstream in(LEDGROVE_CAMPAIGN_VECTORS "/shared-letter.json");
  ASSERT_TRUE(in) << "cannot read the shared-letter vectors";
  const json data = json::parse(in);
  ASSERT_FALSE(data["cases"].empty());
  for (const auto& c : data["cases"]) {
    // Cases that cite no agency paragraph may leave the key out. They then pass an empty map, the
    // same as leaving off the last argument.
    const auto agency = c.value("agencyParagraphs", json::object()).get<std::map<std::string, std::string>>();
    const auto letter =
        svc::campaignSharedLetter(c["templateKind"], c["fillIns"], c["exemptionRefs"].get<std::vector<std::string>>(), agency);
    // The result is optional and is dereferenced on the next line, so an empty one has to end the
    // test here.
    ASSERT_TRUE(letter) << c["name"];
    EXPECT_EQ(svc::campaignBodyHash(*letter), c["expected"].get<std::string>()) << c["name"] << "\n" << *letter;
  }
  // An unknown kind gives an empty result rather than an exception. Callers have to test the
  // result before using it.
  EXPECT_FALSE(svc::campaignSharedLetter("apology", json::object(), {}));
}

TEST(CampaignSharedLetter, TheMainLetterFollowsItWhoeverItIsWrittenTo) {
  // The request_id field stands here twice on purpose: a matching body must fill both places with
  // the same text, REQ-1 and REQ-1, not REQ-1 and REQ-2.
  const std::string shared =
      "Dear {{requester_name}},\n\nYour request {{request_id}} of {{received_date}} is granted ({{request_id}}).\n";
  // Field values are free, so "March 1, 2026" in the first case fits as a date, while the fixed
  // wording is not: "denied" in place of "granted" fails. The match covers the whole body, which
  // is why text after the last newline fails too.
  const struct {
    std::string body;
    bool follows;
  } cases[] = {
      {"Dear Ms. Ada Lee,\n\nYour request REQ-1 of March 1, 2026 is granted (REQ-1).\n", true},
      // the same field is the same value wherever it repeats
      {"Dear Ada,\n\nYour request REQ-1 of 2026-03-01 is granted (REQ-2).\n", false},
      // a value is one line: another paragraph slipped into the name is other wording
      {"Dear Ada,\n\nWe also deny everything.\n\nYour request REQ-1 of 2026-03-01 is granted (REQ-1).\n", false},
      {"Dear Ada,\n\nYour request REQ-1 of 2026-03-01 is denied (REQ-1).\n", false},
      {"Dear Ada,\n\nYour request REQ-1 of 2026-03-01 is granted (REQ-1).\nP.S.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(svc::followsSharedLetter(c.body, shared), c.follows) << c.body;
}

// Every test starts with four open requests that are not yet grouped, and two services over one
// store that differ only in whether mail goes out. Members are built in declaration order, so core
// and outbox must stay above the mail objects, and those above the wings that take their
// addresses.
class Campaigns : public ::testing::Test {
 protected:
  Core core;
  TempDir outbox;
  // The lambda runs while the fixture is being constructed and reads outbox, which therefore has
  // to exist already. The "outbox" subfolder set here is the one mailOf reads from.
  svc::LetterMail mail{[this] {
    svc::MailSettings s;
    s.outboxDir = outbox.path() / "outbox";
    return s;
  }()};
  // the day after the requests arrived, inside their first response window
  svc::Clock dayAfter{[] { return std::chrono::sys_days{std::chrono::year{2026} / 12 / 2} + std::chrono::hours{15}; }};
  // The wing gets the fixed clock, so dates in messages and clock events can be compared with
  // 2026-12-02 whatever day the tests run.
  svc::OperationWing wing{
      svc::Deps{core.store, core.model, core.objects, core.desk, core.recognition, dayAfter, &core.content, &mail}};
  // the same service with mail that never goes out
  svc::LetterMail downMail{[this] {
    svc::MailSettings s;
    s.outboxDir = outbox.path() / "outbox";
    // With this set, a letter is still stored but its delivery fails, which is how the retry test
    // gets a letter that was kept and not sent.
    s.failEveryDelivery = true;
    return s;
  }()};
  // It shares store and clock with wing, so what a failed attempt leaves behind is what the next
  // call through wing finds.
  svc::OperationWing mailDown{
      svc::Deps{core.store, core.model, core.objects, core.desk, core.recognition, dayAfter, &core.content, &downMail}};
  svc::Principal rao = [] {
    svc::Principal p = Core::user("tA", "rao1");
    p.roles = {"rao"};
    return p;
  }();
  // Index 0 is the main request and 1 to 3 are the members. The helpers below rely on this order.
  std::vector<std::string> ids;

  Campaigns() {
    // the main request and three members
    for (int i = 0; i < 4; ++i) {
      json row = {{"status", "assembling"},
                  {"displayId", "REQ-2026-010" + std::to_string(i)},
                  {"requesterEmail", "person" + std::to_string(i) + "@example.org"},
                  {"requesterName", "Person " + std::to_string(i)},
                  {"arrivalAt", "2026-12-01T15:00:00.000Z"}};
      // The clock is started from the same instant as arrivalAt. The grant test recomputes the
      // clock state from that instant, so the two strings must stay equal.
      row.update(newRequestClock("2026-12-01T15:00:00.000Z"));
      ids.push_back(core.store.insertRaw(core.m("Request"), "tA", row)["id"]);
    }
  }

  // Calls go straight to the wing as rao1. Whether a role may run an operation is asked of
  // core.policy separately.
  json call(const std::string& op, const json& args) { return wing.call(rao, op, args); }
  // Returns the message of a ServiceError, or an empty string when nothing was thrown, so an
  // unexpected success fails the comparison with the expected text. Other exceptions pass through
  // and fail the test.
  std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const svc::ServiceError& e) {
      return e.what();
    }
    return "";
  }
  // Reads the stored row afresh on each call, so a result taken before an operation does not show
  // its effect. The row must exist, since the result is dereferenced unchecked.
  json request(int i) { return *core.store.get(core.m("Request"), "tA", ids[i]); }
  // The main request has to go first, because a member is refused while the group has none. A full
  // run leaves four campaign.member_confirmed events, which the counts in the tests include.
  void confirmAll(const std::string& group = "g1") {
    call("confirmCampaignMembership",
         {{"requestId", ids[0]}, {"groupId", group}, {"role", "master"}, {"masterRequestId", ids[0]}});
    for (int i = 1; i < 4; ++i)
      call("confirmCampaignMembership", {{"requestId", ids[i]}, {"groupId", group}, {"role", "member"}});
  }
  // Returns what has been recorded under tA since the fixture was built, so counts add up over a
  // test rather than covering just the last call.
  std::vector<json> events(const std::string& type) {
    std::vector<json> out;
    for (const json& e : core.store.listAll(core.m("Event"), "tA"))
      if (e.value("type", "") == type) out.push_back(e);
    return out;
  }
  // What the page sends for a grant: the letterhead's and the typed fill-ins, no request field.
  const json grantFillIns = {{"agency_name", "Village of Ledgrove"},
                             {"delivery_method", "by email as PDF attachments"},
                             {"fee_statement", "No fee is charged."},
                             {"rao_name", "Jordan Price"}};
  // The merge fields stay unfilled in this text, which makes it, and its hash, the same for every
  // request in the group. It throws for an unknown kind and cannot supply agency paragraphs.
  std::string shared(const std::string& kind, const json& fillIns, const std::vector<std::string>& refs = {}) {
    return svc::campaignSharedLetter(kind, fillIns, refs).value();
  }
  // The main request's letter as staff wrote it on its own page, naming its requester their way.
  json sendToMaster(const std::string& kind, const std::string& sharedLetter) {
    // These values differ from the stored row on purpose: "Ms. Person Zero" against "Person 0",
    // and November 30 against an arrival on December 1. The main letter must still be recognised
    // by its wording, and none of these values may turn up in a member's letter.
    const std::string body = svc::fillMergeFields(
        sharedLetter,
        {{"requester_name", "Ms. Person Zero"}, {"request_id", "REQ-2026-0100"}, {"received_date", "November 30, 2026"}});
    // This is the ordinary sendLetter operation, with no group argument. The campaign finds the
    // letter later by its request, kind and text.
    return call("sendLetter", {{"kind", kind},
                               {"channel", "email"},
                               {"subject", "Your FOIL request REQ-2026-0100"},
                               {"body", body},
                               {"recipientEmail", "person0@example.org"},
                               {"requestId", ids[0]}});
  }
  // Gives a valid set of arguments for member i, from which refusal tests change single keys. The
  // hash is taken over the shared text before any field is filled, so it does not depend on i.
  json respondArgs(int i, const std::string& kind, const json& fillIns, const std::vector<std::string>& refs = {}) {
    return {{"requestId", ids[i]},
            {"groupId", "g1"},
            {"masterRequestId", ids[0]},
            {"templateKind", kind},
            {"bodyHash", svc::campaignBodyHash(shared(kind, fillIns, refs))},
            {"fillInsJson", fillIns.dump()},
            {"exemptionRefsJson", json(refs).dump()}};
  }
  // Passes no exemption references, so it suits the grant. A denial that cites exemptions has to
  // go through respondArgs with its list.
  json respond(int i, const std::string& kind, const json& fillIns) {
    return call("respondToGroupMember", respondArgs(i, kind, fillIns));
  }
  // The message file is named after the letter's id. A missing file gives an empty string, so the
  // searches for expected text fail instead of the helper crashing.
  std::string mailOf(const json& answer) {
    return unQuote(svc::readFile(outbox.path() / "outbox" / (answer["letterId"].get<std::string>() + ".eml")).value_or(""));
  }
};

// The first call runs on an empty group, so it must stay ahead of confirmAll to reach the refusal.
TEST_F(Campaigns, TheMainRequestFirstThenMembersEachWithItsAuditEntry) {
  // a member before the group has a main request is refused
  EXPECT_EQ(refusal([&] {
              call("confirmCampaignMembership", {{"requestId", ids[1]}, {"groupId", "g1"}, {"role", "member"}});
            }),
            "campaign g1 has no main request: confirm the main request first");
  confirmAll();
  EXPECT_EQ(request(0)["campaignRole"], "master");
  EXPECT_EQ(request(2)["campaignGroupId"], "g1");
  EXPECT_EQ(request(2)["campaignRole"], "member");
  // One event for the main request and three for the members. The refused first attempt left none,
  // or there would be five.
  EXPECT_EQ(events("campaign.member_confirmed").size(), 4u);
}

TEST_F(Campaigns, ConfirmRefusals) {
  confirmAll();
  // This request belongs to no group, so the cases that use it are refused for their arguments or
  // for the state of g1, not for an earlier membership.
  const std::string other = core.store.insertRaw(core.m("Request"), "tA", {{"status", "intake"}})["id"];
  // Stored under tB, it is reported to a tA user as not found, so the answer does not reveal that
  // the id exists elsewhere.
  const std::string foreign = core.store.insertRaw(core.m("Request"), "tB", {{"status", "intake"}})["id"];
  const std::string closed =
      core.store.insertRaw(core.m("Request"), "tA", {{"status", "closed"}, {"displayId", "REQ-2026-0199"}})["id"];
  // Each case breaks one rule and is otherwise in order. In the third, for example, the request
  // correctly names itself as main, so only the main request g1 already has stands in the way. A
  // group id of one space counts as missing.
  const struct {
    json args;
    std::string message;
  } cases[] = {
      {{{"requestId", other}, {"groupId", "g2"}, {"role", "master"}}, "masterRequestId is required when confirming the master"},
      {{{"requestId", other}, {"groupId", "g2"}, {"role", "master"}, {"masterRequestId", ids[0]}},
       "the main request's masterRequestId must be its own id"},
      {{{"requestId", other}, {"groupId", "g1"}, {"role", "master"}, {"masterRequestId", other}},
       "campaign g1 already has a main request"},
      {{{"requestId", ids[1]}, {"groupId", "g2"}, {"role", "member"}}, "request " + ids[1] + " is already in campaign g1"},
      {{{"requestId", ids[0]}, {"groupId", "g1"}, {"role", "member"}},
       "request " + ids[0] + " is the main request of campaign g1"},
      {{{"requestId", other}, {"groupId", "g1"}, {"role", "lead"}}, "role must be master or member"},
      {{{"requestId", other}, {"groupId", " "}, {"role", "member"}}, "groupId is required"},
      {{{"requestId", foreign}, {"groupId", "g1"}, {"role", "member"}}, "Request " + foreign + " not found"},
      // a member is mailed the campaign's letter: a finished request is not answered again
      {{{"requestId", closed}, {"groupId", "g1"}, {"role", "member"}},
       "request REQ-2026-0199 is closed: only an open request joins a campaign"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal([&] { call("confirmCampaignMembership", c.args); }), c.message) << c.args.dump();
  // Still the four from confirmAll: none of the nine refused calls recorded a confirmation.
  EXPECT_EQ(events("campaign.member_confirmed").size(), 4u);
  // grouping is for those who answer the campaign, not for whoever logs requests
  for (const char* role : {"intake-clerk", "supervisor"}) {
    // The policy is asked directly here, since the call helper acts as rao1 and would not show
    // what other roles may do.
    svc::Principal who = Core::user("tA", "u1");
    who.roles = {role};
    for (const char* op : {"confirmCampaignMembership", "removeCampaignMembership"})
      EXPECT_FALSE(core.policy.allows(op, who)) << op << " as " << role;
  }
}

TEST_F(Campaigns, RemoveLeavesTheRequestOnItsOwn) {
  confirmAll();
  call("removeCampaignMembership", {{"requestId", ids[1]}});
  // Indexing a non-const json value yields null for a missing key, so this accepts a field set to
  // null as well as one taken away.
  EXPECT_TRUE(request(1)["campaignGroupId"].is_null());
  EXPECT_TRUE(request(1)["campaignRole"].is_null());
  EXPECT_EQ(events("campaign.member_removed").size(), 1u);
  EXPECT_EQ(refusal([&] {
              call("removeCampaignMembership", {{"requestId", ids[1]}});
            }),
            "request " + ids[1] + " is not in a campaign");
  // once out, it can join another group
  call("confirmCampaignMembership", {{"requestId", ids[1]}, {"groupId", "g2"}, {"role", "master"}, {"masterRequestId", ids[1]}});
  // Joining g2 as its own main request also shows that neither the old group nor the old member
  // role blocks a new start.
  EXPECT_EQ(request(1)["campaignGroupId"], "g2");
}

TEST_F(Campaigns, EachMemberIsAnsweredInItsOwnNameFromTheMainRequestsGrant) {
  confirmAll();
  // The main letter must be sent before any member is answered, because a member's response is
  // accepted only if it follows a letter of that kind and text. If this fails, the rest of the
  // test has no meaning.
  ASSERT_EQ(sendToMaster("grant", shared("grant", grantFillIns))["state"], "sent");
  // Answering the main request leaves the members' clocks running. Each one stops only when that
  // member gets its own response.
  EXPECT_EQ(json::parse(request(1)["clockStateJson"].get<std::string>())["clockState"], "running");
  const std::string hash = svc::campaignBodyHash(shared("grant", grantFillIns));

  for (int i = 1; i < 4; ++i) {
    const std::string n = std::to_string(i), ref = "REQ-2026-010" + n;
    const json answer = respond(i, "grant", grantFillIns);
    EXPECT_EQ(answer["state"], "sent");
    EXPECT_EQ(answer["clockEvent"], "grant");
    // the letter that left names this member's requester, reference and received date only
    const std::string mail = mailOf(answer);
    EXPECT_NE(mail.find("To: \"Person " + n + "\" <person" + n + "@example.org>"), std::string::npos) << mail;
    EXPECT_NE(mail.find("Subject: Your FOIL request " + ref), std::string::npos) << mail;
    EXPECT_NE(mail.find("Dear Person " + n + ","), std::string::npos) << mail;
    // The date comes from the member's own arrivalAt, 2026-12-01T15:00Z, written out in words. The
    // main letter's November 30 would appear here if its text had simply been copied.
    EXPECT_NE(mail.find("(reference number " + ref + "), received on December 1, 2026."), std::string::npos) << mail;
    EXPECT_NE(mail.find("provided by email as PDF attachments. No fee is charged."), std::string::npos) << mail;
    // The first three strings are the main letter's own field values. The opening braces catch a
    // merge field that was left unfilled.
    for (const char* other : {"Person Zero", "REQ-2026-0100", "November 30, 2026", "{{"})
      EXPECT_EQ(mail.find(other), std::string::npos) << other;
    const json letter = *core.store.get(core.m("Letter"), "tA", answer["letterId"]);
    EXPECT_EQ(letter["requestId"], ids[i]);
    EXPECT_EQ(letter["recipientName"], "Person " + n);
    EXPECT_EQ(letter["deliveryState"], "sent");
  }
  // every member's response is tied to the main letter by the shared letter's hash
  const auto cloned = events("campaign.response_cloned");
  ASSERT_EQ(cloned.size(), 3u);
  // The events carry the hash of the unfilled text, so all three hold the same value although the
  // three mailed letters differ.
  for (const json& e : cloned) EXPECT_EQ(json::parse(e["payloadJson"].get<std::string>())["bodyHash"], hash);

  const json member = request(1);
  EXPECT_EQ(member["status"], "responded");
  // Recording the response moves the version from 0 to 1. The same field still reads 0 in the
  // refusal test, where no response was recorded.
  EXPECT_EQ(member["clockVersion"], 1);
  const json clockEvents = json::parse(member["clockEventsJson"].get<std::string>());
  ASSERT_EQ(clockEvents.size(), 1u);
  // The date is the day of the fixed clock, not the arrival day and not the day the test is run.
  EXPECT_EQ(clockEvents[0], json({{"type", "grant"}, {"date", "2026-12-02"}}));
  // the stored state is the service's own computation over the stored events
  const json state = json::parse(member["clockStateJson"].get<std::string>());
  // The state is recomputed from the arrival and the stored events and compared as a whole, so a
  // stored state that drifted from its events would show up in any field.
  EXPECT_EQ(state, svc::computeRequestClock(nullptr, "2026-12-01T15:00:00.000Z", clockEvents, 0));
  EXPECT_EQ(state["clockState"], "satisfied");

  // a retry after the member was answered is refused, and nothing more is sent
  EXPECT_EQ(refusal([&] { respond(2, "grant", grantFillIns); }),
            "request REQ-2026-0102 was already sent this letter on 2026-12-02; it is not sent twice");
  // The count is still three, so the refused retry left no further event behind.
  EXPECT_EQ(events("campaign.response_cloned").size(), 3u);
}

TEST_F(Campaigns, AMembersDenialCitesTheAgencysOwnExemptionFromItsRow) {
  confirmAll();
  // The agency's paragraph is stored in this row. The response arguments carry only a reference to
  // it, so the text in the mailed letter has to be looked up here.
  const std::string own = core.store.insertRaw(core.m("Exemption"), "tA",
                                               {{"label", "Local ordinance"},
                                                {"citation", "Code §12-4"},
                                                {"letterParagraph", "The material is exempt under Village Code 12-4."}})["id"];
  // This row is inactive and no reference names it. If its paragraph got into the letter, the text
  // would no longer match the hash that was sent.
  core.store.insertRaw(core.m("Exemption"), "tA", {{"label", "Off"}, {"letterParagraph", "Never cited."}, {"active", false}});
  const json fillIns = {{"agency_name", "Village of Ledgrove"},
                        {"appeals_officer_name", "Alex Appeals"},
                        {"appeals_officer_address", "1 Main St"},
                        {"rao_name", "Jordan Price"}};
  // The two forms are mixed in one list: a built-in exemption by its name, and an agency row as
  // "agency:" followed by the row's id. The paragraph map below uses the same full string as its
  // key.
  const std::vector<std::string> refs = {"exemption-87-2-b", "agency:" + own};
  const std::string letter =
      svc::campaignSharedLetter("denial", fillIns, refs, {{"agency:" + own, "The material is exempt under Village Code 12-4."}})
          .value();
  ASSERT_EQ(sendToMaster("denial", letter)["state"], "sent");
  json args = respondArgs(1, "denial", fillIns, refs);
  // respondArgs hashes a letter built without the agency's paragraph, so its hash has to be
  // replaced by that of the letter the main request was really sent.
  args["bodyHash"] = svc::campaignBodyHash(letter);
  const json answer = call("respondToGroupMember", args);
  EXPECT_EQ(answer["state"], "sent");
  EXPECT_NE(mailOf(answer).find("The material is exempt under Village Code 12-4."), std::string::npos);
}

TEST_F(Campaigns, ALetterKeptButNotSentMayBeSentAgain) {
  confirmAll();
  sendToMaster("grant", shared("grant", grantFillIns));
  const json args = respondArgs(1, "grant", grantFillIns);
  // The failed attempt and the retry use the same arguments. The only difference between them is
  // the service's mail.
  const std::string kept = refusal([&] { mailDown.call(rao, "respondToGroupMember", args); });
  // A search from the right limited to position 0 is a prefix test. The delivery error that
  // follows the colon is left open.
  EXPECT_EQ(kept.rfind("the response to REQ-2026-0101 was kept but not sent: ", 0), 0u) << kept;
  // the retry is not a repeat: the member has not been written to yet
  EXPECT_EQ(call("respondToGroupMember", args)["state"], "sent");
  // The event is recorded for each letter kept, whether or not it went out, so the failed attempt
  // and the retry make two.
  EXPECT_EQ(events("campaign.response_cloned").size(), 2u);
  // The block on repeats depends on a delivered letter, not on a stored one, so it applies only
  // from this point on.
  EXPECT_EQ(refusal([&] { call("respondToGroupMember", args); }),
            "request REQ-2026-0101 was already sent this letter on 2026-12-02; it is not sent twice");
}

TEST_F(Campaigns, AMemberWithoutARequesterNameOrAddressIsNotWrittenTo) {
  confirmAll();
  // With the main letter in place, the refusals below can come only from the members' own rows.
  sendToMaster("grant", shared("grant", grantFillIns));
  // The name is two spaces, not empty, so this shows that a blank name counts as no name.
  core.store.update(core.m("Request"), "tA", {{"id", ids[1]}, {"requesterName", "  "}}, nullptr);
  core.store.update(core.m("Request"), "tA", {{"id", ids[2]}, {"requesterEmail", nullptr}}, nullptr);
  EXPECT_EQ(refusal([&] { respond(1, "grant", grantFillIns); }),
            "request REQ-2026-0101 has no requester name to address the response to");
  EXPECT_EQ(refusal([&] { respond(2, "grant", grantFillIns); }),
            "request REQ-2026-0102 has no email address to send the response to");
  // Both refusals come before anything is recorded, so correcting the row and trying again starts
  // clean.
  EXPECT_TRUE(events("campaign.response_cloned").empty());
}

TEST_F(Campaigns, RespondRefusals) {
  confirmAll();
  const json fillIns = {{"agency_name", "Village of Ledgrove"},
                        {"appeals_officer_name", "Ana Ruiz"},
                        {"appeals_officer_address", "1 Main St"},
                        {"rao_name", "Jordan Price"}};
  const std::vector<std::string> refs = {"exemption-87-2-b"};
  sendToMaster("denial", shared("denial", fillIns, refs));
  // It has an address and is open, so its missing membership is what the refusal below is about.
  const std::string outsider =
      core.store.insertRaw(core.m("Request"), "tA", {{"status", "intake"}, {"requesterEmail", "x@example.org"}})["id"];
  // Starts from arguments that would be accepted for member 1 and replaces only the given keys, so
  // each refusal is tied to the keys named in its line.
  auto withArgs = [&](json extra) {
    json args = respondArgs(1, "denial", fillIns, refs);
    args.update(extra);
    return refusal([&] { call("respondToGroupMember", args); });
  };
  json otherWording = fillIns;
  otherWording["rao_name"] = "Someone Else";
  EXPECT_EQ(withArgs({{"templateKind", "apology"}}), "unknown letter kind 'apology'");
  EXPECT_EQ(withArgs({{"bodyHash", "1A47E90B"}}), "bodyHash must be 8 lower-case hexadecimal digits");
  EXPECT_EQ(withArgs({{"exemptionRefsJson", "{}"}}), "exemptionRefsJson must be a JSON list");
  EXPECT_EQ(withArgs({{"fillInsJson", "[]"}}), "fillInsJson must be a JSON object");
  EXPECT_EQ(withArgs({{"fillInsJson", R"({"rao_name": 7})"}}), "fillInsJson must give each fill-in field as text");
  // This hash is well formed, so it passes the format check that stops the upper-case one above,
  // and fails because the service builds the letter itself and compares.
  EXPECT_EQ(withArgs({{"bodyHash", "1a47e90b"}}), "bodyHash is not the hash of the letter these fill-ins make");
  EXPECT_EQ(withArgs({{"requestId", outsider}}), "request " + outsider + " is not in campaign g1");
  // The request named here is in the group, but as a member. Being in g1 is not enough to be
  // followed.
  EXPECT_EQ(withArgs({{"masterRequestId", ids[2]}}), "request " + ids[2] + " is not the main request of campaign g1");
  EXPECT_EQ(withArgs({{"requestId", ids[0]}}), "the main request is answered with its own letter, not as a member");
  // other wording than the main request's letter, or another kind, has nothing to follow
  const json otherArgs = respondArgs(1, "denial", otherWording, refs);
  EXPECT_EQ(withArgs({{"fillInsJson", otherArgs["fillInsJson"]}, {"bodyHash", otherArgs["bodyHash"]}}),
            "the main request has no denial letter with this text: send it to the main request first");
  // The main request was sent a denial only, so a consistent grant finds no letter to follow.
  const json grantArgs = respondArgs(1, "grant", grantFillIns);
  EXPECT_EQ(withArgs({{"templateKind", "grant"}, {"fillInsJson", grantArgs["fillInsJson"]}, {"bodyHash", grantArgs["bodyHash"]}}),
            "the main request has no grant letter with this text: send it to the main request first");
  EXPECT_TRUE(events("campaign.response_cloned").empty());
  // A version that is missing counts as 0 here. Either way, no refused call touched the member's
  // clock.
  EXPECT_EQ(request(1).value("clockVersion", json(0)), 0);
}

}  // namespace
}  // namespace ledgrove::svctest
