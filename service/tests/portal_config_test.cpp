// The portal's configuration: the agency is found by the slug the page sends or by the
// page's own host, an unknown agency is an answer (not an error), and only the public API
// key opens the door.
#include "fixture.h"
#include "identity/admin.h"
#include "ops/portal/portal_tenant.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// The slug is nullable, so a page may leave it out and be recognised by its host instead.
constexpr const char* kConfigQuery =
    "query ($slug: String) { getPublicPortalConfig(slug: $slug) { branding intakeFields requesterStatusPageEnabled "
    "libraryPublishingEnabled tenantResolved } }";

// Two agencies share one store: town has branding, an intake field and the status page set, while
// city keeps what addTenant gave it and so shows the unset answers.
class PortalConfig : public ::testing::Test {
 protected:
  Core core;

  void SetUp() override {
    svc::addTenant(core.store, "town", "Town of Ledge");
    svc::addTenant(core.store, "city", "City of Grove");
    core.store.update(core.m("Tenant"), "town",
                      {{"id", "town"},
                       {"portalBrandingJson", R"({"v":1,"agencyName":"Town of Ledge","brandColor":"#2a4b3c"})"},
                       {"intakeFieldsJson", R"({"v":1,"fields":[{"key":"parcel","label":"Parcel","type":"text"}]})"},
                       {"requesterStatusPageEnabled", true}},
                      nullptr);
  }

  // The caller a public page presents: an API key without a user or roles, plus the host the page
  // was served from, empty when there is none.
  static svc::Principal publicKey(const std::string& originHost = "") {
    svc::Principal p;
    p.kind = svc::Principal::Kind::ApiKey;
    p.originHost = originHost;
    return p;
  }

  // A null slug is left out of the variables altogether rather than sent as null. The check for
  // errors sits here, so every test that uses this helper also proves that an unknown agency or a
  // broken setting is answered with data.
  ojson config(const svc::Principal& who, const json& slug) {
    ojson body = core.run(who, kConfigQuery, slug.is_null() ? json::object() : json{{"slug", slug}});
    EXPECT_EQ(firstError(body), "");
    return body["data"]["getPublicPortalConfig"];
  }
};

TEST_F(PortalConfig, FindsTheAgencyByItsSlugOrByThePagesHost) {
  // A null slug leaves the choice to the host, whose first label is the slug:
  // town.portal.example.gov gives town, while the bare example.gov and the numeric address give
  // none. A slug that is sent is trimmed and lower-cased first, so " Town " finds town.
  struct Case {
    const char* name;
    json slug;
    std::string host;
    const char* agency;  // empty: no agency answers
  } cases[] = {
      {"path slug", "town", "", "town"},
      {"slug typed in capitals with blanks", " Town ", "", "town"},
      {"subdomain host, no slug", nullptr, "town.portal.example.gov", "town"},
      {"the slug wins over the host", "city", "town.portal.example.gov", "city"},
      {"unknown slug", "nowhere", "", ""},
      {"malformed slug", "-town", "", ""},
      {"slug with a path in it", "town/../city", "", ""},
      {"bare domain host", nullptr, "example.gov", ""},
      {"numeric host", nullptr, "10.0.0.1", ""},
      {"no slug, no host", nullptr, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ojson got = config(publicKey(c.host), c.slug);
    EXPECT_EQ(got["tenantResolved"], std::string(c.agency) != "");
    if (std::string(c.agency) == "town") {
      // Branding and intake fields travel as JSON text inside the GraphQL answer, so they need a
      // second parse.
      EXPECT_EQ(json::parse(got["branding"].get<std::string>())["agencyName"], "Town of Ledge");
      EXPECT_EQ(json::parse(got["intakeFields"].get<std::string>())["fields"][0]["key"], "parcel");
      EXPECT_EQ(got["requesterStatusPageEnabled"], true);
    } else if (std::string(c.agency) == "city") {
      // An agency that exists but has stored no branding answers null, just like an unknown one;
      // tenantResolved is what tells the two apart.
      EXPECT_TRUE(got["branding"].is_null());
      EXPECT_EQ(got["requesterStatusPageEnabled"], false);
    } else {
      EXPECT_TRUE(got["branding"].is_null());
      EXPECT_EQ(got["libraryPublishingEnabled"], false);
    }
  }
}

TEST_F(PortalConfig, OffersTheReadingRoomOnceAReleaseIsPublished) {
  EXPECT_EQ(config(publicKey(), "town")["libraryPublishingEnabled"], false);
  // A package that exists but is not published must leave the reading room closed.
  core.store.insertRaw(core.m("ReleasePackage"), "town",
                       {{"requestId", "r1"}, {"status", "assembled"}, {"publishedToLibrary", false}});
  EXPECT_EQ(config(publicKey(), "town")["libraryPublishingEnabled"], false);
  core.store.insertRaw(core.m("ReleasePackage"), "town", {{"requestId", "r2"}, {"status", "sent"}, {"publishedToLibrary", true}});
  EXPECT_EQ(config(publicKey(), "town")["libraryPublishingEnabled"], true);
  // another agency's publication does not open this one's reading room
  EXPECT_EQ(config(publicKey(), "city")["libraryPublishingEnabled"], false);
}

// All five packages are marked as published, so what drops out does so for another reason: 0103 is
// revoked, 0104 has an expiresAt in 2020, and 0105 is only assembled and has no sentAt.
TEST_F(PortalConfig, TheReadingRoomListsPublishedReleasesThatCanStillBeHandedOut) {
  auto request = [&](const char* displayId) {
    return core.store.insertRaw(core.m("Request"), "town",
                                {{"displayId", displayId}, {"status", "responded"}, {"requesterName", "P"}})["id"];
  };
  // fields is taken by value, so the two keys are added to the lambda's own copy.
  auto package = [&](const json& requestId, json fields) {
    fields["requestId"] = requestId;
    fields["publishedToLibrary"] = true;
    core.store.insertRaw(core.m("ReleasePackage"), "town", fields);
  };
  package(request("REQ-2026-0101"), {{"status", "sent"}, {"sentAt", "2026-03-01T10:00:00.000Z"}});
  package(request("REQ-2026-0102"), {{"status", "downloaded"}, {"sentAt", "2026-03-05T10:00:00.000Z"}});
  package(request("REQ-2026-0103"), {{"status", "revoked"}, {"sentAt", "2026-03-06T10:00:00.000Z"}});
  package(request("REQ-2026-0104"),
          {{"status", "sent"}, {"sentAt", "2026-03-07T10:00:00.000Z"}, {"expiresAt", "2020-01-01T00:00:00.000Z"}});
  package(request("REQ-2026-0105"), {{"status", "assembled"}});

  ojson body = core.run(publicKey(), "query { getPublicLibrary(slug: \"town\") }");
  ASSERT_EQ(firstError(body), "");
  const json shelf = json::parse(body["data"]["getPublicLibrary"].get<std::string>());
  std::vector<std::string> shown;
  for (const auto& entry : shelf["entries"]) shown.push_back(entry["displayId"]);
  // The order matters too: newest first, so 0102, sent on 5 March, stands before 0101, sent on 1
  // March.
  EXPECT_EQ(shown, (std::vector<std::string>{"REQ-2026-0102", "REQ-2026-0101"}));
  EXPECT_EQ(shelf["entries"][0]["releasedAt"], "2026-03-05T10:00:00.000Z");

  // An unknown agency gets an empty shelf, in the same shape as a real one, so the page needs no
  // special case.
  ojson none = core.run(publicKey(), "query { getPublicLibrary(slug: \"nowhere\") }");
  EXPECT_EQ(json::parse(none["data"]["getPublicLibrary"].get<std::string>())["entries"], json::array());
}

// Text that does not parse as JSON must cost the agency only its branding: it still resolves, and
// the query does not fail.
TEST_F(PortalConfig, BrokenStoredSettingsReadAsUnset) {
  core.store.update(core.m("Tenant"), "city", {{"id", "city"}, {"portalBrandingJson", "{not json"}}, nullptr);
  const ojson got = config(publicKey(), "city");
  EXPECT_EQ(got["tenantResolved"], true);
  EXPECT_TRUE(got["branding"].is_null());
}

TEST_F(PortalConfig, RefusesStaffTokensAndAnonymousCallers) {
  for (const char* role : {"tenant-admin", "rao", "auditor"}) {
    // The staff user belongs to the very agency being asked for, so the refusal comes from the
    // kind of caller and not from a wrong tenant.
    svc::Principal staff = Core::user("town");
    staff.roles = {role};
    EXPECT_NE(firstError(core.run(staff, kConfigQuery, {{"slug", "town"}})), "") << role;
  }
  EXPECT_NE(firstError(core.run(svc::Principal{}, kConfigQuery, {{"slug", "town"}})), "");
}

constexpr const char* kStatusQuery =
    "query ($slug: String, $d: String!, $e: String!) { getPublicRequestStatus(slug: $slug, displayId: $d, requesterEmail: $e) "
    "{ found displayId status initialResponseDue substantiveResponseDue appealWindowEnds } }";

TEST_F(PortalConfig, LooksUpARequestOnlyByItsNumberAndTheRequestersEmail) {
  // The address is stored in mixed case, so the lower-case one in the first row matches only if
  // the comparison ignores case. The same request goes into both agencies, which leaves the
  // agency's own setting as the reason city finds nothing.
  const json request = {{"displayId", "REQ-2026-0101"},
                        {"status", "routed"},
                        {"requesterName", "Pat"},
                        {"requesterEmail", "Pat@Mail.Example"},
                        {"initialResponseDue", "2026-03-09"},
                        {"substantiveResponseDue", nullptr}};
  core.store.insertRaw(core.m("Request"), "town", request);
  core.store.insertRaw(core.m("Request"), "town",
                       {{"displayId", "REQ-2026-0102"}, {"status", "intake"}, {"requesterName", "No Mail"}});
  core.store.insertRaw(core.m("Request"), "city", request);  // city does not offer the look-up
  // Blanks around the number are ignored but its letters must match exactly, while the e-mail is
  // compared without regard to case. The empty e-mail row guards a special trap: a request stored
  // without an address must not be found by sending none.
  struct Case {
    const char* name;
    const char* slug;
    const char* displayId;
    const char* email;
    bool found;
  } cases[] = {
      {"number and e-mail, any case and blanks", "town", " REQ-2026-0101 ", "  pat@mail.example ", true},
      {"wrong e-mail", "town", "REQ-2026-0101", "someone@mail.example", false},
      {"number in other letters", "town", "req-2026-0101", "pat@mail.example", false},
      {"a request filed without e-mail", "town", "REQ-2026-0102", "", false},
      {"an agency without the look-up", "city", "REQ-2026-0101", "pat@mail.example", false},
      {"an unknown agency", "nowhere", "REQ-2026-0101", "pat@mail.example", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ojson body = core.run(publicKey(), kStatusQuery, {{"slug", c.slug}, {"d", c.displayId}, {"e", c.email}});
    // A miss is a normal answer with found set to false, whether the number, the e-mail or the
    // agency was wrong, so the caller is not told which.
    ASSERT_EQ(firstError(body), "");
    const ojson got = body["data"]["getPublicRequestStatus"];
    EXPECT_EQ(got["found"], c.found);
    if (c.found) {
      EXPECT_EQ(got["displayId"], "REQ-2026-0101");
      EXPECT_EQ(got["status"], "routed");
      EXPECT_EQ(got["initialResponseDue"], "2026-03-09");
      // A due date that is not set comes through as null even when the request is found.
      EXPECT_TRUE(got["substantiveResponseDue"].is_null());
    } else {
      EXPECT_TRUE(got["status"].is_null());
    }
  }
  // The number and e-mail are right and the user is from the same agency, so only the staff token
  // can be what is refused.
  svc::Principal staff = Core::user("town");
  staff.roles = {"rao"};
  EXPECT_NE(firstError(core.run(staff, kStatusQuery, {{"slug", "town"}, {"d", "REQ-2026-0101"}, {"e", "pat@mail.example"}})), "");
}

// An origin loses its scheme and port and is lower-cased; browsers send the literal text "null"
// for an opaque origin, which must not pass for a host. A host yields a slug only from a
// well-formed first label, so the underscore in a_b, the single-label localhost and the numeric
// address all give an empty one. The last two checks pin the length limit from both sides, 63
// accepted and 64 refused.
TEST(PortalAddresses, ReadsTheHostOfAnOriginAndTheSlugOfAHost) {
  EXPECT_EQ(svc::originHost("https://Town.Example.GOV:8443"), "town.example.gov");
  EXPECT_EQ(svc::originHost("http://localhost:5173"), "localhost");
  EXPECT_EQ(svc::originHost("null"), "");
  EXPECT_EQ(svc::originHost(""), "");
  EXPECT_EQ(svc::hostSlug("town.portal.example"), "town");
  EXPECT_EQ(svc::hostSlug("a_b.portal.example"), "");
  EXPECT_EQ(svc::hostSlug("localhost"), "");
  EXPECT_EQ(svc::hostSlug("127.0.0.1"), "");
  EXPECT_TRUE(svc::isPortalSlug(std::string(63, 'a')));
  EXPECT_FALSE(svc::isPortalSlug(std::string(64, 'a')));
}

}  // namespace
}  // namespace ledgrove::svctest
