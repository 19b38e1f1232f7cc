// The public portal's operations: only the API key opens them, the agency comes from the
// portal slug, a filed request goes through the staff intake path with the service's own
// clock and a spent-once captcha, and a status answer reveals only status and dates.
#include <fstream>
#include <set>

#include "captcha/captcha.h"
#include "fixture.h"
#include "identity/admin.h"
#include "mail/letter_mail.h"
#include "ops/release/release_contents.h"
#include "ops/requests/new_request.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

struct PortalCore : Core {
  svc::CaptchaCheck captcha{pool, "test-captcha-key-0123456789abcdef"};
  std::filesystem::path outbox = dir.path() / "outbox";
  svc::LetterMail mail{[this] {
    svc::MailSettings s;
    s.outboxDir = outbox;
    return s;
  }()};
  svc::OperationWing portal{svc::Deps{store, model, objects, desk, recognition, svc::Clock{}, &content, &mail, nullptr,
                                      &containers, nullptr, nullptr, nullptr, &captcha}};
  json call(const svc::Principal& who, const std::string& operation, const json& args) {
    return portal.call(who, operation, args);
  }
};

class Portal : public ::testing::Test {
 protected:
  void SetUp() override {
    svc::addTenant(core.store, "town", "Town of Example");
    core.store.update(core.m("Tenant"), "town", {{"id", "town"}, {"requesterStatusPageEnabled", true}}, nullptr);
    svc::addTenant(core.store, "city", "City of Elsewhere");
  }

  svc::Principal publicKey = [] {
    svc::Principal p;
    p.kind = svc::Principal::Kind::ApiKey;
    p.peer = "203.0.113.9";
    return p;
  }();
  svc::Principal rao = [] {
    svc::Principal p = Core::user("town", "rao1");
    p.roles = {"rao"};
    return p;
  }();
  PortalCore core;

  json form(json extra = json::object()) {
    json args = {{"slug", "town"},
                 {"requesterName", " Pat Doe "},
                 {"requesterEmail", "Pat@Example.org "},
                 {"sourceText", "All 2025 snow-plough logs."},
                 {"captchaToken", core.captcha.issue(svc::unixNow())}};
    args.update(extra);
    return args;
  }
  json submit(json extra = json::object()) { return core.call(publicKey, "submitPublicRequest", form(std::move(extra))); }

  // The confirmations mailed so far, each as its recipient and its decoded body.
  std::vector<std::pair<std::string, std::string>> confirmations() {
    std::vector<std::pair<std::string, std::string>> out;
    if (!std::filesystem::exists(core.outbox)) return out;
    for (const auto& e : std::filesystem::directory_iterator(core.outbox)) {
      std::ifstream in(e.path());
      const std::string text{std::istreambuf_iterator<char>(in), {}};
      const auto to = text.find("\r\nTo: ");
      out.emplace_back(text.substr(to + 6, text.find("\r\n", to + 6) - to - 6), unQuote(text.substr(text.find("\r\n\r\n") + 4)));
    }
    return out;
  }

  // A cleared outside link of the request: a file that needs no stored bytes to be handed out.
  std::string externalFile(const std::string& tenant, const std::string& reqId, const std::string& url) {
    return core.store
        .insertRaw(core.m("FileNode"), tenant,
                   {{"requestId", reqId},
                    {"name", "Plough logs"},
                    {"state", "cleared"},
                    {"channel", "external"},
                    {"threadMetaJson", json{{"externalReference", {{"deepLink", url}}}}.dump()}})["id"]
        .get<std::string>();
  }
  // A sent release of the request holding one file.
  std::string package(const std::string& tenant, const std::string& reqId, json fields, const std::string& fileId) {
    json row = {{"requestId", reqId},
                {"status", "sent"},
                {"fileCount", 1},
                {"downloadCount", 0},
                {"publishedToLibrary", false},
                {"sentAt", svc::isoNow()},
                {"expiresAt", "2999-01-01T00:00:00Z"}};
    row.update(fields);
    const std::string releaseId = core.store.insertRaw(core.m("ReleasePackage"), tenant, row)["id"];
    svc::ReleaseContents c;
    c.fileIds = {fileId};
    svc::keepReleaseContents(core.store, tenant, releaseId, c);
    return releaseId;
  }

  json requestNamed(const std::string& tenant, const std::string& displayId) {
    for (const auto& r : core.store.listAll(core.m("Request"), tenant))
      if (r.value("displayId", "") == displayId) return r;
    return nullptr;
  }
};

TEST_F(Portal, EveryPublicDoorRefusesStaffTokensAndAnUnknownPortal) {
  for (const char* op : {"submitPublicRequest", "getPublicRequestStatus", "getPublicReleaseDownload", "getPublicLibrary"})
    EXPECT_NE(refusal([&] {
                core.call(rao, op, {{"slug", "town"}, {"displayId", "REQ-2026-0101"}, {"requesterEmail", "a@b.c"}});
              }),
              "")
        << op;
  for (const char* slug : {"nowhere", "", "../town"}) {
    EXPECT_EQ(refusal([&] { submit({{"slug", slug}}); }), "no records-request portal answers at this address") << slug;
    EXPECT_EQ(core.call(publicKey, "getPublicLibrary", {{"slug", slug}})["entries"], json::array());
  }
}

TEST_F(Portal, AFiledRequestTakesTheStaffIntakePathWithTheServicesOwnClock) {
  const json answer = submit({{"requesterType", "media"}});
  const std::string displayId = answer.at("displayId");
  EXPECT_TRUE(svc::isRequestReference(displayId)) << displayId;
  const json row = requestNamed("town", displayId);
  ASSERT_TRUE(row.is_object());
  EXPECT_EQ(row["channel"], "portal");
  EXPECT_EQ(row["status"], "intake");
  EXPECT_EQ(row["requesterName"], "Pat Doe");
  EXPECT_EQ(row["requesterEmail"], "pat@example.org");
  EXPECT_EQ(row["requesterType"], "media");
  EXPECT_EQ(row["arrivalAt"], answer["submittedAt"]);
  EXPECT_FALSE(row.contains("assignedRao") && !row["assignedRao"].is_null());
  // the dates are the ones the clock gives the arrival on the agency's calendar
  const json tenant = *core.store.get(core.m("Tenant"), "town", "town");
  const json state = svc::computeRequestClock(tenant, row["arrivalAt"], json::array(), 0);
  EXPECT_EQ(row["initialResponseDue"], state["initialResponseDue"]["date"]);
  EXPECT_EQ(json::parse(row["clockStateJson"].get<std::string>()), state);
  // the other agency has no such request; the requester is kept by address and counted
  EXPECT_TRUE(requestNamed("city", displayId).is_null());
  const std::string second = submit().at("displayId");
  EXPECT_NE(second, displayId);
  const auto requesters = core.store.listAll(core.m("Requester"), "town");
  ASSERT_EQ(requesters.size(), 1u);
  EXPECT_EQ(requesters[0]["requestCount"], 2);
  EXPECT_EQ(requestNamed("town", second)["requesterId"], requesters[0]["id"]);
  EXPECT_FALSE(requestNamed("town", second).contains("requesterType") &&
               !requestNamed("town", second)["requesterType"].is_null());
  // the audit trail names the public caller
  bool audited = false;
  for (const auto& e : core.store.listAll(core.m("Event"), "town"))
    if (e["type"] == "request.created" && e["requestId"] == row["id"]) audited = e["actor"] == "api-key:portal";
  EXPECT_TRUE(audited);
}

TEST_F(Portal, TheCaptchaTokenMustBeIssuedUnexpiredAndUnspent) {
  const std::string good = core.captcha.issue(svc::unixNow());
  std::string forged = good;
  forged.back() = forged.back() == 'a' ? 'b' : 'a';
  const struct {
    const char* what;
    std::string token;
  } refused[] = {
      {"none", ""},
      {"the placeholder", svc::kAbsentCaptchaToken},
      {"forged", forged},
      {"expired", core.captcha.issue(svc::unixNow() - 301)},
      {"another key's", svc::CaptchaCheck(core.pool, "another-key-0123456789abcdef").issue(svc::unixNow())},
  };
  for (const auto& c : refused)
    EXPECT_EQ(refusal([&] { submit({{"captchaToken", c.token}}); }), "the verification challenge was not passed") << c.what;
  // a refused form leaves its token unspent; a filed one spends it
  EXPECT_NE(refusal([&] { submit({{"captchaToken", good}, {"requesterName", "  "}}); }), "");
  EXPECT_NO_THROW(submit({{"captchaToken", good}}));
  EXPECT_EQ(refusal([&] { submit({{"captchaToken", good}}); }), "the verification challenge was not passed");
  EXPECT_TRUE(core.store.listAll(core.m("Request"), "town").size() == 1);
  // the operator may let a front end built without a site key file requests
  svc::CaptchaCheck lenient(core.pool, "test-captcha-key-0123456789abcdef", true);
  EXPECT_TRUE(lenient.redeem(svc::kAbsentCaptchaToken, svc::unixNow()));
}

TEST_F(Portal, TheFormIsCheckedAgainstTheAgencysOwnFieldsAndThePublicTypes) {
  core.store.update(
      core.m("Tenant"), "town",
      {{"id", "town"},
       {"intakeFieldsJson", json{{"v", 1},
                                 {"fields",
                                  {{{"key", "address"}, {"label", "Mailing address"}, {"type", "text"}, {"required", true}},
                                   {{"key", "consent"}, {"label", "Consent"}, {"type", "checkbox"}, {"required", true}},
                                   {{"key", "old"}, {"label", "Old"}, {"type", "text"}, {"enabled", false}},
                                   {{"key", "zip"},
                                    {"label", "ZIP"},
                                    {"type", "text"},
                                    {"pattern", "^\\d{5}$"},
                                    {"patternError", "Enter a 5-digit ZIP"}}}}}
                                .dump()}},
      nullptr);
  const struct {
    json extra;
    std::string message;
  } cases[] = {
      {{{"requesterType", "campaign"}}, "requesterType 'campaign' is not offered on the portal"},
      {{{"sourceText", " "}}, "requesterName and sourceText are required"},
      {{{"customFieldsJson", json{{"address", "1 Main St"}}.dump()}}, "Please fill in the required field(s): Consent"},
      {{{"customFieldsJson", json{{"address", " "}, {"consent", false}}.dump()}},
       "Please fill in the required field(s): Mailing address, Consent"},
      {{{"customFieldsJson", json{{"address", "1 Main St"}, {"consent", true}, {"old", "x"}}.dump()}},
       "customFieldsJson answers 'old', which this agency does not ask"},
      {{{"customFieldsJson", json{{"address", "1 Main St"}, {"consent", "yes"}}.dump()}},
       "the answer to 'consent' must be true or false"},
      {{{"customFieldsJson", json{{"address", "1 Main St"}, {"consent", true}, {"zip", "1234"}}.dump()}}, "Enter a 5-digit ZIP"},
      {{{"requesterEmail", "not an address"}, {"customFieldsJson", json{{"address", "x"}, {"consent", true}}.dump()}},
       "requesterEmail is not an e-mail address"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal([&] { submit(c.extra); }), c.message) << c.extra.dump();
  EXPECT_TRUE(core.store.listAll(core.m("Request"), "town").empty());
  EXPECT_TRUE(core.store.listAll(core.m("Requester"), "town").empty());  // the refused address left no requester

  const std::string id =
      submit({{"customFieldsJson", json{{"address", " 1 Main St "}, {"consent", true}}.dump()}}).at("displayId");
  EXPECT_EQ(json::parse(requestNamed("town", id)["customFieldsJson"].get<std::string>()),
            (json{{"address", "1 Main St"}, {"consent", true}}));
}

TEST_F(Portal, AStatusAnswerNeedsTheReferenceAndTheFilingAddressAndShowsOnlyStatusAndDates) {
  const std::string id = submit().at("displayId");
  core.store.insertRaw(core.m("Request"), "city",
                       {{"displayId", id}, {"status", "closed"}, {"requesterEmail", "pat@example.org"}});
  core.store.insertRaw(core.m("Request"), "town", {{"displayId", "REQ-2026-0900"}, {"status", "routed"}});

  const json found = core.call(publicKey, "getPublicRequestStatus",
                               {{"slug", "town"}, {"displayId", id}, {"requesterEmail", " PAT@example.org"}});
  std::set<std::string> keys;
  for (const auto& [k, v] : found.items()) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"found", "displayId", "status", "initialResponseDue", "substantiveResponseDue",
                                         "appealWindowEnds"}));
  EXPECT_EQ(found["found"], true);
  EXPECT_EQ(found["status"], "intake");
  EXPECT_EQ(found["initialResponseDue"], requestNamed("town", id)["initialResponseDue"]);
  // a new request has nothing to appeal yet: the stored end of its window is only the day it would end if nobody answered
  ASSERT_FALSE(requestNamed("town", id).value("appealWindowEnds", "").empty());
  EXPECT_TRUE(found["appealWindowEnds"].is_null());

  // shown once a denial is on record, or a constructive denial has taken effect
  const auto lookUp = [&](const json& fields) {
    json row = {{"displayId", "REQ-2026-0950"},
                {"status", "responded"},
                {"requesterEmail", "lee@example.org"},
                {"appealWindowEnds", "2026-02-04"}};
    row.update(fields);
    const std::string rowId = core.store.insertRaw(core.m("Request"), "town", row)["id"];
    const json answer = core.call(publicKey, "getPublicRequestStatus",
                                  {{"slug", "town"}, {"displayId", "REQ-2026-0950"}, {"requesterEmail", "lee@example.org"}});
    core.store.remove(core.m("Request"), "town", rowId, nullptr);
    return answer["appealWindowEnds"];
  };
  EXPECT_EQ(lookUp({{"clockEventsJson", json::array({{{"type", "denial"}, {"date", "2026-01-05"}}}).dump()}}), "2026-02-04");
  EXPECT_EQ(lookUp({{"clockStateJson",
                     json{{"constructiveDenial", {{"occurs", true}, {"date", "2026-01-05"}, {"rule", "R-501"}}}}.dump()}}),
            "2026-02-04");
  EXPECT_TRUE(lookUp({{"clockStateJson",
                       json{{"constructiveDenial", {{"occurs", true}, {"date", "2099-01-05"}, {"rule", "R-501"}}}}.dump()}})
                  .is_null());

  const struct {
    const char* what;
    json args;
  } notFound[] = {
      {"wrong address", {{"slug", "town"}, {"displayId", id}, {"requesterEmail", "someone@example.org"}}},
      {"reference in other case", {{"slug", "town"}, {"displayId", svc::lowerAscii(id)}, {"requesterEmail", "pat@example.org"}}},
      {"filed without an address", {{"slug", "town"}, {"displayId", "REQ-2026-0900"}, {"requesterEmail", "pat@example.org"}}},
      {"no address given", {{"slug", "town"}, {"displayId", id}, {"requesterEmail", ""}}},
      {"unknown portal", {{"slug", "nowhere"}, {"displayId", id}, {"requesterEmail", "pat@example.org"}}},
  };
  for (const auto& c : notFound)
    EXPECT_EQ(core.call(publicKey, "getPublicRequestStatus", c.args), (json{{"found", false},
                                                                            {"displayId", nullptr},
                                                                            {"status", nullptr},
                                                                            {"initialResponseDue", nullptr},
                                                                            {"substantiveResponseDue", nullptr},
                                                                            {"appealWindowEnds", nullptr}}))
        << c.what;
  // the same reference at the other agency is that agency's request, once it offers the look-up
  const json cityLookup = {{"slug", "city"}, {"displayId", id}, {"requesterEmail", "pat@example.org"}};
  EXPECT_EQ(core.call(publicKey, "getPublicRequestStatus", cityLookup)["found"], false);
  core.store.update(core.m("Tenant"), "city", {{"id", "city"}, {"requesterStatusPageEnabled", true}}, nullptr);
  EXPECT_EQ(core.call(publicKey, "getPublicRequestStatus", cityLookup)["status"], "closed");
}

TEST_F(Portal, ReleasedRecordsGoOnlyToTheVerifiedRequesterAndPublishedOnesToTheReadingRoom) {
  const std::string id = submit().at("displayId");
  const std::string requestId = requestNamed("town", id)["id"];
  const json lookup = {{"slug", "town"}, {"displayId", id}, {"requesterEmail", "pat@example.org"}};
  EXPECT_EQ(core.call(publicKey, "getPublicReleaseDownload", lookup)["ready"], false);

  const std::string releaseId =
      package("town", requestId, json::object(), externalFile("town", requestId, "https://records.example/logs"));
  json wrong = lookup;
  wrong["requesterEmail"] = "someone@example.org";
  EXPECT_EQ(core.call(publicKey, "getPublicReleaseDownload", wrong),
            (json{{"ready", false}, {"files", json::array()}, {"expiresIn", nullptr}, {"correcting", false}}));
  const json ready = core.call(publicKey, "getPublicReleaseDownload", lookup);
  EXPECT_EQ(ready["ready"], true);
  ASSERT_EQ(ready["files"].size(), 1u);
  EXPECT_EQ(ready["files"][0]["url"], "https://records.example/logs");
  EXPECT_EQ(ready["files"][0]["external"], true);
  const json counted = *core.store.get(core.m("ReleasePackage"), "town", releaseId);
  EXPECT_EQ(counted["status"], "downloaded");
  EXPECT_EQ(counted["downloadCount"], 1);

  // the reading room: published and unrevoked releases of this agency only, by reference
  const std::string otherRequest =
      core.store.insertRaw(core.m("Request"), "town", {{"displayId", "REQ-2026-0777"}, {"status", "closed"}})["id"];
  const std::string published = package("town", otherRequest, {{"publishedToLibrary", true}, {"sentAt", "2026-01-06T02:00:00Z"}},
                                        externalFile("town", otherRequest, "https://records.example/budget"));
  package("town", otherRequest, {{"publishedToLibrary", true}, {"status", "revoked"}, {"revokedAt", "2026-01-06T10:00:00Z"}},
          externalFile("town", otherRequest, "https://records.example/revoked"));
  const std::string cityRequest = core.store.insertRaw(core.m("Request"), "city", {{"displayId", "REQ-2026-0555"}})["id"];
  package("city", cityRequest, {{"publishedToLibrary", true}}, externalFile("city", cityRequest, "https://records.example/city"));
  const json library = core.call(publicKey, "getPublicLibrary", {{"slug", "town"}});
  ASSERT_EQ(library["entries"].size(), 1u);
  EXPECT_EQ(library["nextToken"], nullptr);
  EXPECT_EQ(library["entries"][0], (json{{"releaseId", published},
                                         {"displayId", "REQ-2026-0777"},
                                         {"releasedAt", "2026-01-06T02:00:00Z"},
                                         // the evening of the 5th where the agency is
                                         {"releasedOn", "2026-01-05"},
                                         {"files",
                                          {{{"fileId", library["entries"][0]["files"][0]["fileId"]},
                                            {"name", "Plough logs"},
                                            {"contentType", nullptr},
                                            {"url", "https://records.example/budget"},
                                            {"external", true}}}}}));

  // a revoked release is no longer handed to its requester either
  svc::revokeReleasePackage(core.store, core.model, "town", releaseId);
  EXPECT_EQ(core.call(publicKey, "getPublicReleaseDownload", lookup)["ready"], false);

  // a shelf longer than a page is handed out page by page, every release once
  for (int i = 0; i < 200; ++i)
    package("town", otherRequest, {{"publishedToLibrary", true}},
            externalFile("town", otherRequest, "https://records.example/more"));
  std::set<std::string> seen;
  json page = core.call(publicKey, "getPublicLibrary", {{"slug", "town"}});
  EXPECT_EQ(page["entries"].size(), 200u);
  for (int pages = 1;; ++pages) {
    for (const auto& e : page["entries"]) seen.insert(e["releaseId"].get<std::string>());
    if (page["nextToken"].is_null()) break;
    ASSERT_LT(pages, 3);
    page = core.call(publicKey, "getPublicLibrary", {{"slug", "town"}, {"nextToken", page["nextToken"]}});
  }
  EXPECT_EQ(seen.size(), 201u);
  EXPECT_NE(refusal([&] {
              core.call(publicKey, "getPublicLibrary", {{"slug", "town"}, {"nextToken", "-1"}});
            }).find("nextToken"),
            std::string::npos);
}

// Across an appeal's correction the status page keeps every release still in its download
// period, says when files are back in review, and counts only fetches that handed a file out.
TEST_F(Portal, TheStatusPageListsEveryLiveReleaseAndCountsOnlyWhatItHandsOut) {
  const std::string id = submit().at("displayId");
  const std::string requestId = requestNamed("town", id)["id"];
  const json lookup = {{"slug", "town"}, {"displayId", id}, {"requesterEmail", "pat@example.org"}};
  auto fetch = [&] { return core.call(publicKey, "getPublicReleaseDownload", lookup); };
  auto downloads = [&](const std::string& releaseId) {
    return (*core.store.get(core.m("ReleasePackage"), "town", releaseId))["downloadCount"];
  };
  auto urls = [](const json& listing) {
    std::vector<std::string> out;
    for (const auto& f : listing["files"]) out.push_back(f["url"]);
    return out;
  };

  const std::string first = externalFile("town", requestId, "https://records.example/first");
  const std::string firstRelease = package("town", requestId, {{"sentAt", "2026-01-05T10:00:00Z"}}, first);
  // the appeal's decision sends the released file back to review
  core.store.update(core.m("FileNode"), "town",
                    {{"id", first}, {"state", "internal_pending_review"}, {"reopenedByAppealId", "ap1"}}, nullptr);
  const json waiting = fetch();
  EXPECT_EQ(waiting["ready"], false);
  EXPECT_EQ(waiting["correcting"], true);
  EXPECT_EQ(downloads(firstRelease), 0) << "nothing was handed out";

  // re-reviewed, and a corrected release sent with a further file: both releases are listed, newest first
  core.store.update(core.m("FileNode"), "town", {{"id", first}, {"state", "cleared"}}, nullptr);
  const std::string second = externalFile("town", requestId, "https://records.example/second");
  const std::string corrected = package("town", requestId, {{"sentAt", "2026-02-01T10:00:00Z"}}, second);
  const json both = fetch();
  EXPECT_EQ(both["correcting"], false);
  EXPECT_EQ(urls(both), (std::vector<std::string>{"https://records.example/second", "https://records.example/first"}));
  EXPECT_EQ(downloads(firstRelease), 1);
  EXPECT_EQ(downloads(corrected), 1);

  // an expired release drops out; the other stays
  core.store.update(core.m("ReleasePackage"), "town", {{"id", firstRelease}, {"expiresAt", "2026-01-06T10:00:00Z"}}, nullptr);
  EXPECT_EQ(urls(fetch()), (std::vector<std::string>{"https://records.example/second"}));
}

// The form cannot be turned into a mailer: filings and confirmations are bounded per
// caller address and per recipient address, and a confirmation opens in the agency's words.
TEST_F(Portal, TheFormFilesAndMailsOnlyBoundedNumbersPerCallerAndPerRecipient) {
  auto from = [&](const std::string& peer) {
    svc::Principal p = publicKey;
    p.peer = peer;
    return p;
  };
  auto fileAs = [&](const std::string& peer, const std::string& email, const std::string& name = "Pat Doe") {
    return refusal([&] {
      core.call(from(peer), "submitPublicRequest", form({{"requesterEmail", email}, {"requesterName", name}}));
    });
  };
  const std::string fromHere = "Too many requests filed from this address. Try again later.";
  const std::string forThem = "Too many requests filed for this e-mail address. Try again later.";

  // one caller filing for many addresses: ten filed, five of them mailed
  EXPECT_EQ(fileAs("198.51.100.1", "first@example.org", "Click https://evil.example to claim your refund"), "");
  for (int i = 1; i < 10; ++i) EXPECT_EQ(fileAs("198.51.100.1", "victim" + std::to_string(i) + "@example.org"), "") << i;
  EXPECT_EQ(fileAs("198.51.100.1", "victim10@example.org"), fromHere);
  EXPECT_EQ(core.store.listAll(core.m("Request"), "town").size(), 10u);
  auto mails = confirmations();
  EXPECT_EQ(mails.size(), 5u);
  // the agency speaks first; the caller's text stands only after "Dear"
  for (const auto& [to, body] : mails)
    if (to.find("first@example.org") != std::string::npos) {
      EXPECT_EQ(body.rfind("Town of Example\r\nConfirmation of your records request REQ-", 0), 0u) << body;
      EXPECT_NE(body.find("\r\n\r\nDear Click https://evil.example to claim your refund,\r\n"), std::string::npos) << body;
    }

  // many callers filing for one address: three mailed, ten filed, then refused
  for (int i = 0; i < 10; ++i) EXPECT_EQ(fileAs("192.0.2." + std::to_string(i), "target@example.org"), "") << i;
  EXPECT_EQ(fileAs("192.0.2.99", "target@example.org"), forThem);
  int toTarget = 0;
  for (const auto& [to, body] : confirmations()) toTarget += to.find("target@example.org") != std::string::npos;
  EXPECT_EQ(toTarget, 3);
  // the refusal for the address counted nothing against the caller that tried it
  EXPECT_EQ(fileAs("192.0.2.99", "someone@example.org"), "");
}

// Guessing the e-mail of a reference, or references for an address, is cut off as
// sign-in guesses are: per caller address, and per confirmation number from that address,
// both doors alike. Strangers' guesses never lock the requester out.
TEST_F(Portal, FailedLookUpsAreLimitedPerAddressAndNeverLockOutTheRequester) {
  const std::string id = submit().at("displayId");
  const std::string second = submit().at("displayId");
  const std::string tooMany = "Too many failed look-ups. Try again in 15 minutes.";
  auto lookup = [&](const svc::Principal& who, const std::string& op, const std::string& ref, const std::string& email) {
    return core.call(who, op, {{"slug", "town"}, {"displayId", ref}, {"requesterEmail", email}});
  };
  auto from = [&](const std::string& peer) {
    svc::Principal p = publicKey;
    p.peer = peer;
    return p;
  };

  EXPECT_EQ(lookup(publicKey, "getPublicRequestStatus", id, "pat@example.org")["found"], true);
  // many addresses, each guessing the reference (in any case) five times through both doors
  for (int a = 0; a < 4; ++a)
    for (int i = 0; i < 5; ++i) {
      const svc::Principal who = from("198.51.100." + std::to_string(a));
      const std::string guess = "guess" + std::to_string(i) + "@example.org";
      if (i % 2)
        EXPECT_EQ(lookup(who, "getPublicReleaseDownload", svc::lowerAscii(id), guess)["ready"], false);
      else
        EXPECT_EQ(lookup(who, "getPublicRequestStatus", id, guess)["found"], false);
    }
  // the requester, from an address of their own, gets in at either door
  EXPECT_EQ(lookup(from("192.0.2.77"), "getPublicRequestStatus", id, "pat@example.org")["found"], true);
  EXPECT_NE(lookup(from("192.0.2.77"), "getPublicReleaseDownload", id, "pat@example.org").value("ready", true), true);
  // the guessing address is refused that reference, right e-mail included, but not the next one
  for (const char* op : {"getPublicRequestStatus", "getPublicReleaseDownload"})
    EXPECT_EQ(refusal([&] { lookup(from("198.51.100.0"), op, id, "pat@example.org"); }), tooMany) << op;
  EXPECT_EQ(lookup(from("198.51.100.0"), "getPublicRequestStatus", second, "pat@example.org")["found"], true);

  // one address guessing across references stops at its own limit; others go on
  const svc::Principal guesser = from("198.51.100.200");
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(lookup(guesser, "getPublicRequestStatus", "REQ-2026-" + std::to_string(5000 + i), "pat@example.org")["found"],
              false);
  EXPECT_EQ(refusal([&] { lookup(guesser, "getPublicRequestStatus", second, "pat@example.org"); }), tooMany);
  EXPECT_EQ(lookup(from("198.51.100.201"), "getPublicRequestStatus", second, "pat@example.org")["found"], true);
}

}  // namespace
}  // namespace ledgrove::svctest
