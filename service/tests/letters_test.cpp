// Letters: the message a letter goes out as, the one-address check, what an answer
// moves, when the sweep closes an answered request, and the embedded pack.
#include <gtest/gtest.h>

#include "core/util.h"
#include "domain/deadline_sweep.h"
#include "domain/letter_pack.h"
#include "fixture.h"
#include "mail/letter_mail.h"
#include "ops/letters/handlers.h"

namespace ledgrove::svc {
namespace {

OutgoingLetter sample() {
  return {"L-1",
          "Village of Demo",
          "pat@example.org",
          "Pat \"P\" Doe",
          "Your request",
          "Dear Pat,\n\n.\nSincerely,\n",
          "Tue, 15 Dec 2026 10:00:00 +0000"};
}

TEST(LetterMessage, HeadersAreSingleLinesAndTheBodyIsQuotedPrintableText) {
  const std::string m = buildOutgoingLetter(sample(), "letters@demo.example");
  const auto split = m.find("\r\n\r\n");
  const std::string headers = m.substr(0, split), body = m.substr(split + 4);
  EXPECT_NE(headers.find("From: \"Village of Demo\" <letters@demo.example>\r\n"), std::string::npos);
  EXPECT_NE(headers.find("To: \"Pat \\\"P\\\" Doe\" <pat@example.org>\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Message-ID: <L-1@demo.example>\r\n"), std::string::npos);
  EXPECT_NE(headers.find("Content-Type: text/plain; charset=UTF-8\r\n"), std::string::npos);
  // a lone "." would end the message at a relay: it is escaped
  EXPECT_EQ(body, "Dear Pat,\r\n\r\n=2E\r\nSincerely,\r\n");
}

TEST(LetterMessage, NonAsciiHeadersAreEncodedWordsAndLongLinesAreSoftBroken) {
  OutgoingLetter m = sample();
  m.subject = "Résumé";
  m.body = std::string(200, 'x') + " é";
  const std::string out = buildOutgoingLetter(m, "letters@demo.example");
  EXPECT_NE(out.find("Subject: =?UTF-8?B?UsOpc3Vtw6k=?=\r\n"), std::string::npos);
  for (std::size_t at = 0, next; (next = out.find("\r\n", at)) != std::string::npos; at = next + 2) EXPECT_LE(next - at, 998u);
  EXPECT_NE(out.find("=C3=A9"), std::string::npos);
  EXPECT_NE(out.find("=\r\n"), std::string::npos);
}

TEST(LetterMessage, RefusesALineBreakInAnyHeader) {
  for (auto field : {&OutgoingLetter::subject, &OutgoingLetter::toName, &OutgoingLetter::toAddress, &OutgoingLetter::fromName}) {
    OutgoingLetter m = sample();
    m.*field += "\r\nBcc: someone@example.org";
    EXPECT_THROW(buildOutgoingLetter(m, "letters@demo.example"), std::invalid_argument);
  }
}

TEST(LetterDelivery, TheOutboxGetsOneWholeFileAndTheFailSettingFailsEverything) {
  svctest::TempDir dir;
  MailSettings settings;
  settings.outboxDir = dir.path() / "outbox";
  const Delivery d = LetterMail(settings).deliver(sample());
  EXPECT_TRUE(d.delivered);
  const auto text = readFile(settings.outboxDir / "L-1.eml");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Subject: Your request\r\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(settings.outboxDir / "L-1.eml.part"));

  settings.failEveryDelivery = true;
  const Delivery failed = LetterMail(settings).deliver(sample());
  EXPECT_FALSE(failed.delivered);
  EXPECT_FALSE(failed.detail.empty());
}

TEST(LetterDelivery, RelayAddressesCarryNoCredentialsAndOnlySmtp) {
  for (const char* url : {"smtp://user:secret@relay.example:587", "http://relay.example", "smtp://relay.example:25"}) {
    MailSettings settings;
    settings.smtpUrl = url;
    if (std::string(url) == "smtp://relay.example:25")
      EXPECT_NO_THROW(LetterMail{settings}) << url;
    else
      EXPECT_THROW(LetterMail{settings}, std::runtime_error) << url;
  }
  MailSettings missing;
  missing.smtpUrl = "smtp://relay.example:25";
  missing.credentialsFile = "/nonexistent/credentials";
  EXPECT_THROW(LetterMail{missing}, std::runtime_error);
}

TEST(LetterAddress, OneAddressOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"pat@example.org", true},
      {"pat.doe+foil@mail.example.org", true},
      {"", false},
      {"pat", false},
      {"pat@localhost", false},
      {"a@example.org, b@example.org", false},
      {"a@example.org;b@example.org", false},
      {"Pat <pat@example.org>", false},
      {"pat@example.org\r\n", false},
      {"a@@example.org", false},
      {".pat@example.org", false},
      {"pat@-example.org", false},
      {"pat@exa_mple.org", false},
      {"pa t@example.org", false},
  };
  for (const auto& [address, ok] : cases) EXPECT_EQ(isSingleMailAddress(address), ok) << address;
}

TEST(LetterAnswers, MoveARequestOnlyWhereTheStatusMachineHasTheMove) {
  struct Case {
    const char* kind;
    const char* from;
    std::optional<std::string> to;
  };
  const Case cases[] = {
      {"denial", "assembling", "responded"},
      {"grant", "assembling", "responded"},
      {"partial-grant", "assembling", "responded"},
      {"denial", "intake", std::nullopt},
      {"denial", "responded", std::nullopt},
      {"no-records-found", "intake", "deflected"},
      {"no-records-found", "routed", "deflected"},
      {"no-records-retained", "assembling", "deflected"},
      {"no-records-found", "closed", std::nullopt},
      {"acknowledgment", "intake", std::nullopt},
      {"extension", "assembling", std::nullopt},
      {"fee-estimate", "assembling", std::nullopt},
      {"appeal-determination", "responded", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(statusAfterLetter(c.kind, c.from), c.to) << c.kind << " from " << c.from;
}

TEST(LetterAnswers, TheSweepClosesAnAnsweredRequestOnceItsAppealWindowHasEnded) {
  const nlohmann::json responded = {{"status", "responded"}, {"appealWindowEnds", "2026-04-03"}};
  EXPECT_FALSE(appealWindowClosesRequest(responded, "2026-04-03", false));  // the last day to appeal
  EXPECT_TRUE(appealWindowClosesRequest(responded, "2026-04-04", false));
  EXPECT_FALSE(appealWindowClosesRequest(responded, "2026-04-04", true));
  nlohmann::json flagged = responded;
  flagged["appealed"] = true;
  EXPECT_FALSE(appealWindowClosesRequest(flagged, "2026-04-04", false));
  EXPECT_FALSE(appealWindowClosesRequest({{"status", "responded"}}, "2026-04-04", false));
  EXPECT_FALSE(appealWindowClosesRequest({{"status", "assembling"}, {"appealWindowEnds", "2026-04-03"}}, "2026-04-04", false));
}

TEST(LetterAnswers, TheSweepWritesTheCloseWithItsAuditEntry) {
  svctest::Core core;
  DeskEvents desk{core.store, core.model};
  DeadlineSweep sweep{core.store, core.model, desk,
                      [] { return std::chrono::system_clock::from_time_t(1775476800); }};  // 2026-04-06
  core.store.insertRaw(core.m("Tenant"), "t1", {{"name", "One"}, {"timezone", "America/New_York"}});
  auto request = [&](nlohmann::json f) {
    return core.store.insertRaw(core.m("Request"), "t1", std::move(f))["id"].get<std::string>();
  };
  const auto ended = request({{"status", "responded"}, {"appealWindowEnds", "2026-04-03"}});
  const auto appealed = request({{"status", "responded"}, {"appealWindowEnds", "2026-04-03"}});
  const auto open = request({{"status", "responded"}, {"appealWindowEnds", "2026-04-30"}});
  core.store.insertRaw(core.m("Appeal"), "t1", {{"requestId", appealed}, {"status", "received"}});
  sweep.sweepOnce();
  auto status = [&](const std::string& id) { return core.store.get(core.m("Request"), "t1", id)->value("status", ""); };
  EXPECT_EQ(status(ended), "closed");
  EXPECT_TRUE(core.store.get(core.m("Request"), "t1", ended)->contains("closedAt"));
  EXPECT_EQ(status(appealed), "responded");
  EXPECT_EQ(status(open), "responded");
  std::vector<std::string> moved;
  for (const auto& e : core.store.listAll(core.m("Event"), "t1"))
    if (e.value("type", "") == "request.status-moved") moved.push_back(e.value("requestId", "") + " " + e.value("actor", ""));
  EXPECT_EQ(moved, (std::vector<std::string>{ended + " system"}));
}

// Every letter answers a request (or its appeal) of the tenant; an appeals officer, who
// sends only determinations, writes to the requester on record and nowhere else.
TEST(LetterSending, ALetterBelongsToARequestAndAnOfficerWritesOnlyToItsRequester) {
  svctest::Core core;
  svctest::TempDir outbox;
  LetterMail mail{[&] {
    MailSettings s;
    s.outboxDir = outbox.path() / "outbox";
    return s;
  }()};
  OperationWing wing{Deps{core.store, core.model, core.objects, core.desk, core.recognition, Clock{}, &core.content, &mail}};
  auto request = [&](const nlohmann::json& f) {
    return core.store.insertRaw(core.m("Request"), "t1", f)["id"].get<std::string>();
  };
  const std::string appealed = request({{"status", "responded"}, {"requesterEmail", "pat@example.org"}});
  const std::string plain = request({{"status", "assembling"}, {"requesterEmail", "pat@example.org"}});
  const std::string foreign = core.store.insertRaw(core.m("Request"), "t2", {{"status", "responded"}})["id"];
  core.store.insertRaw(core.m("Appeal"), "t1", {{"requestId", appealed}, {"status", "received"}});
  auto as = [](const char* role) {
    Principal p = svctest::Core::user("t1", std::string(role) + "-1");
    p.roles = {role};
    return p;
  };
  auto send = [&](const char* role, const char* kind, const std::string& to, const std::string& requestId) {
    nlohmann::json args = {{"kind", kind},
                           {"channel", "email"},
                           {"subject", "Your appeal"},
                           {"body", "Dear Pat,\n\nDecided.\n"},
                           {"recipientEmail", to}};
    if (!requestId.empty()) args["requestId"] = requestId;
    return svctest::refusal([&] { wing.call(as(role), "sendLetter", args); });
  };
  const struct {
    const char* role;
    const char* kind;
    std::string to, requestId, refusal;
  } cases[] = {
      {"appeals-officer", "appeal-determination", "anyone@elsewhere.example", "",
       "a letter belongs to a request or an appeal: name one"},
      {"rao", "acknowledgment", "pat@example.org", "", "a letter belongs to a request or an appeal: name one"},
      {"appeals-officer", "appeal-determination", "pat@example.org", foreign, "Request " + foreign + " not found"},
      {"appeals-officer", "appeal-determination", "pat@example.org", plain,
       "an appeal determination answers an appeal: this request has none"},
      {"appeals-officer", "appeal-determination", "anyone@elsewhere.example", appealed,
       "an appeal determination goes to the requester's address on the request"},
      {"appeals-officer", "appeal-determination", "Pat@Example.org", appealed, ""},
      // the composer lets a records officer type the address a requester gave
      {"rao", "acknowledgment", "pat.home@example.net", plain, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.role, c.kind, c.to, c.requestId), c.refusal) << c.role << " " << c.to;
  std::size_t letters = core.store.listAll(core.m("Letter"), "t1").size();
  EXPECT_EQ(letters, 2u);
}

// A delivered answer is on the clock by the service's own write, once a day; what a
// letter cannot date (no date certain) or did not deliver records nothing.
TEST(LetterSending, ADeliveredAnswerIsRecordedOnTheClockOnce) {
  svctest::Core core;
  svctest::TempDir outbox;
  MailSettings settings;
  settings.outboxDir = outbox.path() / "outbox";
  LetterMail mail{settings};
  settings.failEveryDelivery = true;
  LetterMail failing{settings};
  OperationWing wing{Deps{core.store, core.model, core.objects, core.desk, core.recognition, Clock{}, &core.content, &mail}};
  OperationWing down{Deps{core.store, core.model, core.objects, core.desk, core.recognition, Clock{}, &core.content, &failing}};
  core.store.insertRaw(core.m("Tenant"), "t1", {{"name", "One"}, {"timezone", "America/New_York"}});
  const std::string arrival = isoAt(std::chrono::system_clock::now() - std::chrono::hours(24));
  auto request = [&] {
    return core.store
        .insertRaw(core.m("Request"), "t1",
                   {{"status", "assembling"}, {"requesterEmail", "pat@example.org"}, {"arrivalAt", arrival}})["id"]
        .get<std::string>();
  };
  Principal rao = svctest::Core::user("t1", "rao-1");
  rao.roles = {"rao"};
  const std::string privacy = builtInLetterPack().at("exemptionParagraphs").at(1).at("body");
  auto send = [&](OperationWing& via, const std::string& id, const char* kind, const std::string& body,
                  const char* dateCertain = "", const std::string& approximateDate = "") {
    nlohmann::json args = {{"kind", kind},
                           {"channel", "email"},
                           {"subject", "Your request"},
                           {"body", "Dear Pat,\n\n" + body + "\n"},
                           {"recipientEmail", "pat@example.org"},
                           {"requestId", id}};
    if (*dateCertain != '\0') args["dateCertain"] = dateCertain;
    if (!approximateDate.empty()) args["approximateDate"] = approximateDate;
    return via.call(rao, "sendLetter", args);
  };
  auto events = [&](const std::string& id) {
    const auto row = core.store.get(core.m("Request"), "t1", id);
    return nlohmann::json::parse(row->value("clockEventsJson", "[]"));
  };
  auto fact = [](const nlohmann::json& e) {
    std::string text = e.value("type", "");
    for (const char* key : {"dateCertain", "reason"})
      if (e.contains(key)) text += " " + e[key].get<std::string>();
    return text;
  };
  auto facts = [&](const std::string& id) {
    std::vector<std::string> out;
    for (const auto& e : events(id)) out.push_back(fact(e));
    return out;
  };

  // a partial release withholds the rest: a denial of that day, citing the letter's exemptions,
  // so the thirty days to appeal it run from it
  const std::string partly = request();
  EXPECT_EQ(send(wing, partly, "partial-grant", privacy)["clockEvent"], "grant");
  send(wing, partly, "grant", "The rest.");      // the same grant, the same day
  send(wing, partly, "partial-grant", privacy);  // the same letter again records nothing more
  EXPECT_EQ(facts(partly), (std::vector<std::string>{"grant", "denial POL \u00a787(2)(b); \u00a789(2)"}));
  const auto recorded = events(partly);
  EXPECT_EQ(recorded[0]["date"].get<std::string>().size(), 10u);
  EXPECT_EQ(recorded[1]["date"], recorded[0]["date"]);
  // the stored state is the engine's own: the clock stops and the appeal window runs
  const auto row = core.store.get(core.m("Request"), "t1", partly);
  EXPECT_EQ(row->value("clockVersion", 0), 2);
  EXPECT_NE(row->value("clockStateJson", "").find("\"clockState\":\"satisfied\""), std::string::npos)
      << row->value("clockStateJson", "");
  EXPECT_FALSE(row->value("appealWindowEnds", "").empty());

  const std::string denied = request();
  send(wing, denied, "denial", privacy);
  EXPECT_EQ(facts(denied), (std::vector<std::string>{"denial POL \u00a787(2)(b); \u00a789(2)"}));
  EXPECT_FALSE(core.store.get(core.m("Request"), "t1", denied)->value("appealWindowEnds", "").empty());

  const std::string none = request();
  send(wing, none, "no-records-found", "Nothing found.");
  EXPECT_EQ(facts(none), (std::vector<std::string>{"denial No records found"}));

  const std::string extended = request();
  EXPECT_TRUE(send(wing, extended, "extension", "More time.")["clockEvent"].is_null());  // no date to extend to
  send(wing, extended, "extension", "More time.", "2027-02-01");
  send(wing, extended, "acknowledgment", "Received.");
  EXPECT_EQ(facts(extended), (std::vector<std::string>{"extension 2027-02-01"}));
  EXPECT_NE(svctest::refusal([&] { send(wing, extended, "grant", "Here.", "2027-02-01"); }).find("dateCertain"),
            std::string::npos);
  EXPECT_NE(svctest::refusal([&] { send(wing, extended, "extension", "Later.", "2027-02-30"); }).find("dateCertain"),
            std::string::npos);

  // an acknowledgment that promises an answer by a date is on the clock with that date, once
  const auto daysAhead = [](int n) { return isoAt(std::chrono::system_clock::now() + std::chrono::hours(24 * n)).substr(0, 10); };
  const std::string acknowledged = request();
  EXPECT_EQ(send(wing, acknowledged, "acknowledgment", "Received.", "", daysAhead(10))["clockEvent"], "acknowledgment");
  EXPECT_TRUE(send(wing, acknowledged, "acknowledgment", "Received again.", "", daysAhead(12))["clockEvent"].is_null());
  const auto acks = events(acknowledged);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0]["approximateDate"], daysAhead(10));
  EXPECT_EQ(core.store.get(core.m("Request"), "t1", acknowledged)->value("substantiveResponseDue", ""), daysAhead(10));
  EXPECT_NE(svctest::refusal([&] { send(wing, acknowledged, "grant", "Here.", "", daysAhead(10)); }).find("approximateDate"),
            std::string::npos);
  EXPECT_NE(
      svctest::refusal([&] { send(wing, acknowledged, "acknowledgment", "Hi.", "", "2027-02-30"); }).find("approximateDate"),
      std::string::npos);
  EXPECT_EQ(svctest::refusal([&] { send(wing, request(), "acknowledgment", "Hi.", "", daysAhead(-3)); }),
            "The expected answer date of an acknowledgment can't be in the past.");

  const std::string undelivered = request();
  EXPECT_EQ(send(down, undelivered, "denial", privacy)["state"], "failed");
  EXPECT_TRUE(events(undelivered).empty());
}

TEST(LetterPack, TheEmbeddedPackIsTheComposersNineTemplates) {
  const auto& pack = builtInLetterPack();
  EXPECT_EQ(pack.at("id"), "ny-foil-letters");
  EXPECT_EQ(pack.at("templates").size(), 9u);
  EXPECT_EQ(pack.at("exemptionParagraphs").size(), 16u);
  EXPECT_TRUE(isLetterKind("no-records-found"));
  EXPECT_FALSE(isLetterKind("memo"));
  EXPECT_EQ(mergeFieldNames("{{ a }} {{b}} {{a}} {b}"), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace ledgrove::svc
