// The integrations of a workspace and support access: only the agency's administrator
// changes them, each tenant only its own record, and the state the panels show moves
// only on what the (here fake, offline) directory, bucket and DNS answer.
#include <optional>
#include <set>

#include "domain/announcements.h"
#include "fake_hosted.h"
#include "fixture.h"
#include "identity/admin.h"
#include "integrations/hosted_services.h"
#include "ops/admin/integrations.h"

namespace ledgrove::svctest {
namespace {

using json = nlohmann::json;

// Drives the workspace integrations (sign-in directory, agency bucket, support access, custom web
// address) through an OperationWing whose Deps point at fakes and a settable clock. A test sets
// what a fake answers, calls an operation as one of the principals, then reads the tenant row or
// its events to see what was stored. The fake directory and bucket also record that they were
// asked, so a test can show that no call went out. Address tests must request first, then add DNS
// records, then verify, as the state advances on verification. The last two tests run the address
// probe and the records file without the fixture.
struct FakeDirectory : svc::SignInDirectory {
  bool microsoft = true;
  svc::DirectoryAnswer answer;
  // Mutable because probe() is const in the interface; the tests use the count to see whether the
  // directory was asked at all.
  mutable int probes = 0;
  bool isMicrosoft() const override { return microsoft; }
  svc::DirectoryAnswer probe(const std::string&) const override {
    ++probes;
    return answer;
  }
};

struct FakeBucket : svc::CustodyBucket {
  // Verification succeeds unless a test assigns another answer.
  svc::BucketAnswer answer{svc::BucketAnswer::Outcome::Verified, ""};
  // Keeps each request in order; an empty list means verification was not attempted.
  mutable std::vector<svc::BucketAccess> asked;
  svc::BucketAnswer verify(const svc::BucketAccess& access) const override {
    asked.push_back(access);
    return answer;
  }
};

class Integrations : public ::testing::Test {
 protected:
  Core core;
  FakeDirectory directory;
  FakeBucket bucket;
  FakeDns dns;
  // Holds the addresses of the fakes, so assigning to a fake changes what the next operation sees.
  svc::HostedServices hosted{"123456789012", "edge.ledgrove.test", {"ledgrove.app"}, &directory, &bucket, &dns};
  // 2 March 2026, 15:00 UTC; fixed, so expected timestamps can be computed exactly.
  std::chrono::system_clock::time_point now = std::chrono::sys_days{std::chrono::year{2026} / 3 / 2} + std::chrono::hours(15);
  // Built from a copy of core's dependencies with the hosted services and the clock replaced, so
  // both share one store. It keeps a pointer to hosted and a callback that reads now, so later
  // changes to either member take effect. core must be declared above it, as the initialiser uses
  // it.
  svc::OperationWing ops{[this] {
    svc::Deps deps = core.ops.deps();
    deps.hosted = &hosted;
    deps.clock.now = [this] { return now; };
    return deps;
  }()};
  svc::Principal admin = withRoles(Core::user("tA", "admin@village.test"), {"tenant-admin"});
  svc::Principal theirAdmin = withRoles(Core::user("tB", "admin@town.test"), {"tenant-admin"});
  // Holds two staff roles but not tenant-admin, which makes it the caller that must be refused.
  svc::Principal rao = withRoles(Core::user("tA", "rao@village.test"), {"rao", "supervisor"});

  void SetUp() override {
    core.store.insertRaw(core.m("Tenant"), "tA", {{"name", "Village"}});
    core.store.insertRaw(core.m("Tenant"), "tB", {{"name", "Town"}});
  }
  json call(const svc::Principal& who, const std::string& op, const json& args = json::object()) {
    return ops.call(who, op, args);
  }
  // A tenant's row lies in its own partition, so the id is passed twice.
  json tenant(const std::string& id = "tA") { return *core.store.get(core.m("Tenant"), id, id); }
  // For fields that hold JSON as text. A field that is null makes get<std::string>() throw, so
  // tests that expect nothing stored use value() with a null default.
  json stored(const char* field, const std::string& id = "tA") { return json::parse(tenant(id)[field].get<std::string>()); }
  std::vector<std::string> auditTypes() {
    std::vector<std::string> out;
    for (const auto& e : core.store.listAll(core.m("Event"), "tA")) out.push_back(e["type"]);
    return out;
  }
  json ssoArgs(json over = json::object()) {
    // The defaults are untidy on purpose: spaces around the id, a domain in mixed case with a
    // trailing space, its duplicate and an empty entry. Each call that succeeds with them
    // therefore passes through the normalising step.
    json a = {{"directoryId", " " + kGuid + " "},
              {"clientId", kGuid2},
              {"emailDomains", {"Village.test ", "village.test", ""}},
              {"groupIds", json::array()},
              {"groupRoles", json::array()}};
    // Replaces whole top-level keys: an override of emailDomains swaps the list and does not add
    // to it.
    a.update(over);
    return a;
  }
};

TEST_F(Integrations, OnlyTheAgencysAdministratorMayCallAny) {
  // The arguments are complete where an operation takes some, so that the caller's role is the
  // ground for refusal and not a missing value.
  const std::vector<std::pair<std::string, json>> operations = {
      {"setEntraSso", ssoArgs()},
      {"testEntraConnection", json::object()},
      {"provisionByoExternalId", json::object()},
      {"setByoCustody",
       {{"byoBucket", "village-records"}, {"byoBucketRegion", "us-east-1"}, {"byoRoleArn", "arn:aws:iam::123456789012:role/R"}}},
      {"grantViewAsConsent", {{"granted", true}, {"durationMinutes", 60}}},
      {"requestCustomDomain", {{"domain", "records.village.gov"}}},
      {"verifyCustomDomain", json::object()},
  };
  for (const auto& [op, args] : operations)
    EXPECT_NE(refusal([&] { call(rao, op, args); }).find("Not Authorized"), std::string::npos) << op;
  // A field that is absent and one that is null both count as nothing stored.
  EXPECT_EQ(tenant().count("entraSsoJson") && !tenant()["entraSsoJson"].is_null(), false);
}

TEST_F(Integrations, TheServicesFieldsAreNotWrittenThroughThePlainTenantUpdate) {
  // These fields are results of the service's own checks and grants. Were they writable through
  // the plain update, an administrator could set "connected" without any check having run.
  for (const char* field :
       {"entraConnectionStatus", "byoConnectionStatus", "byoExternalId", "viewAsConsentJson", "customDomainStateJson"}) {
    // The mutation reports refusal in its response body and not by throwing, so the test looks for
    // a first error there.
    const auto body = core.run(admin, "mutation ($in: UpdateTenantInput!) { updateTenant(input: $in) { id } }",
                               {{"in", {{"id", "tA"}, {field, field == std::string("viewAsConsentJson") ? "{}" : "connected"}}}});
    EXPECT_NE(firstError(body), "") << field;
  }
}

TEST_F(Integrations, SavingSignInSettingsStoresThemNormalisedAndWaitsForATest) {
  // groupIds and groupRoles are parallel lists: entry i of one belongs to entry i of the other,
  // and each pair becomes one rule, with the id trimmed.
  call(admin, "setEntraSso", ssoArgs({{"groupIds", {" g-1 "}}, {"groupRoles", {"reviewer"}}}));
  const json config = stored("entraSsoJson");
  EXPECT_EQ(config["v"], 1);
  EXPECT_EQ(config["enabled"], true);
  EXPECT_EQ(config["directoryId"], kGuid);
  // The three default entries shrink to one: trimmed and lowercased, "Village.test " equals the
  // second, and the empty one is dropped.
  EXPECT_EQ(config["emailDomains"], json({"village.test"}));
  EXPECT_EQ(config["groupRoleRules"], json::parse(R"([{"groupId":"g-1","role":"reviewer"}])"));
  // Saving proves nothing about the directory, so the status stays pending until
  // testEntraConnection runs.
  EXPECT_EQ(tenant()["entraConnectionStatus"], "pending");
  EXPECT_EQ(auditTypes(), std::vector<std::string>{"identity.entra_configured"});
  // the other agency's record is untouched
  EXPECT_TRUE(tenant("tB").value("entraSsoJson", json(nullptr)).is_null());
}

TEST_F(Integrations, SignInSettingsThatCannotBeUsedAreRefused) {
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"directoryId", "  "}}, "directoryId is required"},
      {{{"clientId", ""}}, "clientId is required"},
      // the id goes into the issuer address: nothing that could change its host or path
      {{{"directoryId", "evil.example/x"}}, "directoryId may hold only"},
      {{{"directoryId", "a..b"}}, "directoryId may hold only"},
      {{{"directoryId", "127.0.0.1"}}, "directoryId may not be a network address"},
      {{{"directoryId", "2130706433"}}, "directoryId may not be a network address"},
      {{{"clientId", "has space"}}, "clientId may not hold"},
      {{{"emailDomains", json::array()}}, "at least one domain"},
      {{{"emailDomains", {"not a domain"}}}, "is not an email domain"},
      {{{"groupIds", {"g"}}, {"groupRoles", json::array()}}, "same length"},
      {{{"groupIds", {"g"}}, {"groupRoles", {"auditor"}}}, "is not a role a group can grant"},
      {{{"groupIds", {" "}}, {"groupRoles", {"rao"}}}, "needs a group id"},
  };
  for (const auto& [over, message] : cases)
    EXPECT_NE(refusal([&] { call(admin, "setEntraSso", ssoArgs(over)); }).find(message), std::string::npos) << over.dump();
  // A refused save leaves no audit entry.
  EXPECT_TRUE(auditTypes().empty());
}

TEST_F(Integrations, TheConnectionTestChecksTheIdsAndTheDirectory) {
  EXPECT_NE(refusal([&] { call(admin, "testEntraConnection"); }).find("not set up"), std::string::npos);

  // probes is how many times the directory is expected to be asked in that case.
  struct Case {
    const char* name;
    bool microsoft;
    std::string clientId;
    svc::DirectoryAnswer answer;
    const char* status;
    int probes;
  };
  // For Microsoft the client id must be a GUID, and this is checked before the directory is asked,
  // hence 0 probes for "my-app". Another provider may use any form of id, so there the answer
  // alone decides.
  const std::vector<Case> cases = {
      {"Microsoft, not configured: shapes only", true, kGuid2, {}, "connected", 1},
      {"Microsoft, an application id that is no GUID", true, "my-app", {}, "failed", 0},
      {"another provider takes any client id",
       false,
       "my-app",
       {svc::DirectoryAnswer::Outcome::Reached, "idp.county.test", ""},
       "connected",
       1},
      {"the directory refuses", false, "my-app", {svc::DirectoryAnswer::Outcome::Refused, "", "unknown directory"}, "failed", 1},
  };
  for (const auto& c : cases) {
    directory.microsoft = c.microsoft;
    directory.answer = c.answer;
    // The fake is shared by the cases, so its count has to start afresh each time.
    directory.probes = 0;
    // Saving sets the status back to pending, so the one read below comes from this case and not
    // from the case before.
    call(admin, "setEntraSso", ssoArgs({{"clientId", c.clientId}}));
    const json result = call(admin, "testEntraConnection");
    EXPECT_EQ(result["status"], c.status) << c.name;
    EXPECT_EQ(tenant()["entraConnectionStatus"], c.status) << c.name;
    EXPECT_EQ(tenant()["entraConnectionCheckedAt"], svc::isoAt(now)) << c.name;
    EXPECT_EQ(directory.probes, c.probes) << c.name;
  }
  // The name was learnt in the third case and is still there after the fourth, so neither saving
  // again nor a refused probe clears it.
  EXPECT_EQ(tenant()["entraIdpProviderName"], "idp.county.test");
}

TEST_F(Integrations, ProvisioningIssuesAFreshExternalIdEachTime) {
  const json first = call(admin, "provisionByoExternalId");
  const json second = call(admin, "provisionByoExternalId");
  EXPECT_NE(first["externalId"], second["externalId"]);
  EXPECT_EQ(second["ledgroveAccountId"], "123456789012");
  EXPECT_EQ(second["status"], "pending");
  // The row keeps the latest id, so the first one stops being the stored one as soon as the second
  // is issued.
  EXPECT_EQ(tenant()["byoExternalId"], second["externalId"]);
  const auto events = core.store.listAll(core.m("Event"), "tA");
  ASSERT_EQ(events.size(), 2u);
  // The second event is marked as a rotation, because an id already existed when it was issued.
  EXPECT_EQ(json::parse(events[1]["payloadJson"].get<std::string>())["rotated"], true);

  // a deployment without a cloud account names none, rather than one nobody owns
  hosted.cloudAccountId.clear();
  EXPECT_TRUE(call(admin, "provisionByoExternalId")["ledgroveAccountId"].is_null());
  EXPECT_TRUE(tenant().value("byoExternalId", json(nullptr)).is_string());
  EXPECT_TRUE(tenant("tB").value("byoExternalId", json(nullptr)).is_null());
}

TEST_F(Integrations, SavingTheBucketVerifiesItWithTheRoleAndTheUniqueId) {
  // The bucket name is padded to show that it is trimmed before it is stored. The role's account
  // differs from the service's own, so the two cannot be mistaken for each other below.
  const json args = {{"byoBucket", " village-records "},
                     {"byoBucketRegion", "us-east-1"},
                     {"byoRoleArn", "arn:aws:iam::210987654321:role/LedgroveCustody"}};
  // no unique id yet: nothing to verify with, so the connection waits
  EXPECT_EQ(call(admin, "setByoCustody", args)["status"], "pending");
  // The settings are saved all the same, but the bucket is not asked.
  EXPECT_TRUE(bucket.asked.empty());
  EXPECT_EQ(tenant()["byoBucket"], "village-records");

  const std::string externalId = call(admin, "provisionByoExternalId")["externalId"];
  EXPECT_EQ(call(admin, "setByoCustody", args)["status"], "connected");
  // One request from two saves: the first had no external id to send.
  ASSERT_EQ(bucket.asked.size(), 1u);
  EXPECT_EQ(bucket.asked[0].externalId, externalId);
  // The account passed on is the service's own from hosted, not the 210987654321 in the role's
  // name.
  EXPECT_EQ(bucket.asked[0].accountId, "123456789012");
  EXPECT_EQ(tenant()["byoConnectionCheckedAt"], svc::isoAt(now));

  // A refusal by the bucket is a result, not an exception: the call returns the reason and the
  // status is stored as failed.
  bucket.answer = {svc::BucketAnswer::Outcome::Refused, "versioning is off"};
  EXPECT_EQ(call(admin, "setByoCustody", args)["reason"], "versioning is off");
  EXPECT_EQ(tenant()["byoConnectionStatus"], "failed");
}

TEST_F(Integrations, BucketSettingsThatCannotBeUsedAreRefused) {
  const json good = {
      {"byoBucket", "village-records"}, {"byoBucketRegion", "us-east-1"}, {"byoRoleArn", "arn:aws:iam::123456789012:role/R"}};
  // Each entry breaks one field, and the message must name it: capitals and an underscore, a name
  // of two characters, one shaped like an IP address, doubled dots, a region without its full
  // form, an account of five digits, and a user in place of a role.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"byoBucket", "Village_Records"}}, "byoBucket"},
      {{{"byoBucket", "ab"}}, "byoBucket"},
      {{{"byoBucket", "192.168.1.10"}}, "byoBucket"},
      {{{"byoBucket", "a..b"}}, "byoBucket"},
      {{{"byoBucketRegion", "east"}}, "byoBucketRegion"},
      {{{"byoRoleArn", "arn:aws:iam::12345:role/R"}}, "byoRoleArn"},
      {{{"byoRoleArn", "arn:aws:iam::123456789012:user/R"}}, "byoRoleArn"},
  };
  for (const auto& [over, message] : cases) {
    // A fresh copy for each case, so that a bad value does not carry over into the next.
    json args = good;
    args.update(over);
    EXPECT_NE(refusal([&] { call(admin, "setByoCustody", args); }).find(message), std::string::npos) << over.dump();
  }
  EXPECT_TRUE(tenant().value("byoBucket", json(nullptr)).is_null());
}

TEST_F(Integrations, SupportAccessEndsOnItsOwnAtTheGrantedTime) {
  // Ties the administrator's user id to an email address; grantedBy below shows the address from
  // this row.
  core.store.insertRaw(core.m("Membership"), "tA", {{"userId", admin.sub}, {"email", "ann@village.test"}});
  const json row = call(admin, "grantViewAsConsent", {{"granted", true}, {"durationMinutes", 60}, {"ticketRef", "  T-42 "}});
  EXPECT_EQ(row["id"], "tA");
  const json consent = json::parse(row["viewAsConsentJson"].get<std::string>());
  EXPECT_EQ(consent["granted"], true);
  EXPECT_EQ(consent["expiresAt"], svc::isoAt(now + std::chrono::minutes(60)));
  EXPECT_EQ(consent["grantedBy"], "ann@village.test");
  EXPECT_EQ(consent["ticketRef"], "T-42");

  // supportAccessOpen takes the time in seconds since the epoch, so the offset is applied to now
  // and converted.
  const auto at = [&](std::chrono::minutes later) {
    return std::chrono::duration_cast<std::chrono::seconds>((now + later).time_since_epoch()).count();
  };
  // The end is exclusive: with 60 minutes granted from 15:00, access is open at 15:59 and shut at
  // 16:00 exactly.
  EXPECT_TRUE(svc::supportAccessOpen(row["viewAsConsentJson"], at(std::chrono::minutes(59))));
  EXPECT_FALSE(svc::supportAccessOpen(row["viewAsConsentJson"], at(std::chrono::minutes(60))));
  // A grant without an end counts as closed, and so does one whose "granted" is anything other
  // than true, even with an end far in the future.
  EXPECT_FALSE(svc::supportAccessOpen(json::parse(R"({"granted":true})"), at(std::chrono::minutes(0))));
  EXPECT_FALSE(svc::supportAccessOpen(json::parse(R"({"granted":"yes","expiresAt":"2999-01-01T00:00:00Z"})"), 0));

  // Turning access off needs no duration.
  const json off = call(admin, "grantViewAsConsent", {{"granted", false}});
  EXPECT_FALSE(svc::supportAccessOpen(off["viewAsConsentJson"], at(std::chrono::minutes(1))));
  EXPECT_EQ(auditTypes(), (std::vector<std::string>{"operator.view-as.consent-granted", "operator.view-as.consent-revoked"}));
  EXPECT_TRUE(tenant("tB").value("viewAsConsentJson", json(nullptr)).is_null());
}

TEST_F(Integrations, ASupportReaderSeesTheWorkspaceOnlyDuringAGrantAndEveryLookIsAudited) {
  core.store.insertRaw(core.m("Request"), "tA", {{"status", "received"}, {"sourceText", "Police blotter"}});
  core.store.insertRaw(core.m("Request"), "tB", {{"status", "received"}, {"sourceText", "Town budget"}});
  const auto at = [&](std::chrono::minutes later) {
    return std::chrono::duration_cast<std::chrono::seconds>((now + later).time_since_epoch()).count();
  };
  const auto look = [&](const std::string& tenant, std::chrono::minutes later) {
    // The reader's name is padded; the audit entries below must carry it trimmed. The time of the
    // look is passed in and is the one recorded.
    return svc::supportView(core.store, core.model, tenant, " Sam at support ", at(later));
  };
  // True only for a refusal of kind Unauthorized. A look that succeeds, or a ServiceError of
  // another kind, gives false and fails the expectation.
  const auto refusedLook = [&](const std::string& tenant, std::chrono::minutes later) {
    try {
      look(tenant, later);
    } catch (const svc::ServiceError& e) {
      return e.kind() == svc::ErrorKind::Unauthorized;
    }
    return false;
  };

  EXPECT_TRUE(refusedLook("tA", std::chrono::minutes(0)));  // nothing granted yet
  call(admin, "grantViewAsConsent", {{"granted", true}, {"durationMinutes", 60}, {"ticketRef", "T-7"}});
  const json seen = look("tA", std::chrono::minutes(59));
  ASSERT_EQ(seen["requests"].size(), 1u);
  EXPECT_EQ(seen["requests"][0]["sourceText"], "Police blotter");
  EXPECT_EQ(seen["grant"]["ticketRef"], "T-7");
  EXPECT_TRUE(refusedLook("tB", std::chrono::minutes(1)));   // one agency's grant opens no other
  EXPECT_TRUE(refusedLook("tA", std::chrono::minutes(60)));  // ended on its own
  call(admin, "grantViewAsConsent", {{"granted", true}, {"durationMinutes", 60}});
  call(admin, "grantViewAsConsent", {{"granted", false}});
  EXPECT_TRUE(refusedLook("tA", std::chrono::minutes(1)));  // turned off early
  EXPECT_THROW(look("nowhere", std::chrono::minutes(0)), svc::ServiceError);

  // the agency's entries, in any order: three refused looks and the one view
  std::multiset<std::pair<std::string, std::string>> entries;
  std::optional<json> viewedEntry;
  for (const auto& e : core.store.listAll(core.m("Event"), "tA")) {
    const std::string type = e["type"];
    // The events of granting and revoking are in the same list and are left out of the comparison.
    if (type != "operator.view-as.viewed" && type != "operator.view-as.refused") continue;
    entries.emplace(type, e["actor"]);
    if (type == "operator.view-as.viewed") viewedEntry = e;
  }
  const std::pair<std::string, std::string> viewed{"operator.view-as.viewed", "operator-view-as:Sam at support"},
      refused{"operator.view-as.refused", "operator-view-as:Sam at support"};
  EXPECT_EQ(entries, (std::multiset<std::pair<std::string, std::string>>{refused, refused, refused, viewed}));
  ASSERT_TRUE(viewedEntry);
  EXPECT_EQ(json::parse((*viewedEntry)["payloadJson"].get<std::string>())["reader"], "Sam at support");
  // The entry bears the moment of the look, 15:59, and not the time of the grant.
  EXPECT_EQ((*viewedEntry)["occurredAt"], svc::isoAt(now + std::chrono::minutes(59)));
}

TEST_F(Integrations, SupportAccessIsNeverGrantedWithoutABoundedEnd) {
  // Both ends of 1 to 480 minutes are tested from outside, with 0 and 481. The text "true" is
  // refused and not converted, and a ticket reference of 121 characters is refused even when
  // access is being turned off.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"granted", true}}, "durationMinutes is required"},
      {{{"granted", true}, {"durationMinutes", 0}}, "between 1 and 480"},
      {{{"granted", true}, {"durationMinutes", 481}}, "between 1 and 480"},
      {{{"granted", "true"}, {"durationMinutes", 60}}, "granted must be true or false"},
      {{{"granted", false}, {"ticketRef", std::string(121, 'x')}}, "longer than 120"},
  };
  for (const auto& [args, message] : cases)
    EXPECT_NE(refusal([&] { call(admin, "grantViewAsConsent", args); }).find(message), std::string::npos) << args.dump();
}

TEST_F(Integrations, ACustomAddressMustBeTheAgencysOwnSubdomain) {
  // The service's own names come from two places: the listed domain ledgrove.app and the serving
  // host edge.ledgrove.test, each with what lies beneath it. A label of 64 characters is one more
  // than DNS allows. Addresses, local names and reverse-lookup names fail the same check as
  // malformed ones.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"village.gov", "A bare domain"},
      {"portal.ledgrove.app", "inside Ledgrove's own domain"},
      {"ledgrove.app", "inside Ledgrove's own domain"},
      {"x.edge.ledgrove.test", "inside Ledgrove's own domain"},
      {"records..village.gov", "Enter a valid subdomain"},
      {"-records.village.gov", "Enter a valid subdomain"},
      {std::string(64, 'a') + ".village.gov", "Enter a valid subdomain"},
      {"10.0.0.1", "Enter a valid subdomain"},
      {"127.0.0.1", "Enter a valid subdomain"},
      {"records.localhost", "Enter a valid subdomain"},
      {"printer.office.local", "Enter a valid subdomain"},
      {"1.0.0.127.in-addr.arpa", "Enter a valid subdomain"},
  };
  for (const auto& [domain, message] : cases)
    EXPECT_NE(refusal([&] {
                call(admin, "requestCustomDomain", {{"domain", domain}});
              }).find(message),
              std::string::npos)
        << domain;

  // Stored in one form: trimmed, lowercased and without the final dot, so that later comparisons
  // and lookups agree.
  const json state = call(admin, "requestCustomDomain", {{"domain", " Records.Village.GOV. "}});
  EXPECT_EQ(state["domain"], "records.village.gov");
  EXPECT_EQ(state["status"], "pending-cname");
  EXPECT_EQ(state["servingRecord"], json::parse(R"({"type":"CNAME","name":"records.village.gov","value":"edge.ledgrove.test"})"));
  EXPECT_EQ(stored("customDomainStateJson"), state);

  // a request claims nothing: another agency may ask for the same address until one proves it
  EXPECT_EQ(call(theirAdmin, "requestCustomDomain", {{"domain", "records.village.gov"}})["domain"], "records.village.gov");

  // With no host to point the CNAME at, there is nothing an agency could set up, so the request is
  // refused.
  hosted.customDomainTarget.clear();
  EXPECT_NE(refusal([&] {
              call(admin, "requestCustomDomain", {{"domain", "www.village.gov"}});
            }).find("not offered"),
            std::string::npos);
}

TEST_F(Integrations, TheAddressMovesOnOnlyAsItsRecordsAppear) {
  EXPECT_NE(refusal([&] { call(admin, "verifyCustomDomain"); }).find("no custom web address"), std::string::npos);
  call(admin, "requestCustomDomain", {{"domain", "records.village.gov"}});

  // A missing record is not a failure: the state simply waits.
  EXPECT_EQ(call(admin, "verifyCustomDomain")["status"], "pending-cname");  // nothing added yet

  // A record that points elsewhere is a failure, and the reason names the host that was found.
  dns.records["records.village.gov"] = "elsewhere.host.test";
  json state = call(admin, "verifyCustomDomain");
  EXPECT_EQ(state["status"], "failed");
  EXPECT_NE(state["failureReason"].get<std::string>().find("points to elsewhere.host.test"), std::string::npos);

  // Verifying again recovers from the failed state without a new request, and moves on to the
  // second proof, a validation record.
  dns.records["records.village.gov"] = "edge.ledgrove.test";
  state = call(admin, "verifyCustomDomain");
  EXPECT_EQ(state["status"], "pending-validation-cname");
  EXPECT_TRUE(state["failureReason"].is_null());
  ASSERT_EQ(state["validationRecords"].size(), 1u);
  const json validation = state["validationRecords"][0];
  // Verifying again must give the same record; if it changed each time, the one the administrator
  // had just added would not match.
  EXPECT_EQ(call(admin, "verifyCustomDomain")["validationRecords"][0], validation);  // kept until it is added

  dns.records[validation["name"]] = validation["value"];
  EXPECT_EQ(call(admin, "verifyCustomDomain")["status"], "active");
  EXPECT_EQ(stored("customDomainStateJson")["status"], "active");
  EXPECT_TRUE(tenant("tB").value("customDomainStateJson", json(nullptr)).is_null());

  // Active is not final: each verification looks the records up again, and losing the CNAME brings
  // the address back to failed.
  dns.records.erase("records.village.gov");
  state = call(admin, "verifyCustomDomain");
  EXPECT_EQ(state["status"], "failed");
  EXPECT_NE(state["failureReason"].get<std::string>().find("no longer points"), std::string::npos);
}

TEST_F(Integrations, AnAddressIsHeldOnlyFromItsProofAndOnlyByTheAgencyThatProvedIt) {
  // both agencies ask; the other one asked first, but proving is what holds an address
  call(theirAdmin, "requestCustomDomain", {{"domain", "records.village.gov"}});
  call(admin, "requestCustomDomain", {{"domain", "records.village.gov"}});
  dns.records["records.village.gov"] = "edge.ledgrove.test";
  const json validation = call(admin, "verifyCustomDomain")["validationRecords"][0];
  dns.records[validation["name"]] = validation["value"];
  EXPECT_EQ(call(admin, "verifyCustomDomain")["status"], "active");

  // the other agency can neither ask for it again nor prove it with records of its own
  const json theirs = call(theirAdmin, "verifyCustomDomain");
  // The CNAME is looked up by address alone, so the other agency also gets past that first step.
  // Who holds the address is decided at the second.
  ASSERT_EQ(theirs["status"], "pending-validation-cname");
  dns.records[theirs["validationRecords"][0]["name"]] = theirs["validationRecords"][0]["value"];
  const json refused = call(theirAdmin, "verifyCustomDomain");
  EXPECT_EQ(refused["status"], "failed");
  EXPECT_EQ(refused["failureReason"], "That web address is already used by another agency.");
  // The same request was accepted at the start of this test; it is refused now that the address
  // has been proven.
  EXPECT_NE(refusal([&] {
              call(theirAdmin, "requestCustomDomain", {{"domain", "records.village.gov"}});
            }).find("another agency"),
            std::string::npos);
  // the holder may ask for it again; moving to another address lets the first one go
  call(admin, "requestCustomDomain", {{"domain", "records.village.gov"}});
  // Asking again for one's own address does not release it in the meantime.
  EXPECT_NE(refusal([&] {
              call(theirAdmin, "requestCustomDomain", {{"domain", "records.village.gov"}});
            }).find("another agency"),
            std::string::npos);
  call(admin, "requestCustomDomain", {{"domain", "foil.village.gov"}});
  EXPECT_EQ(call(theirAdmin, "requestCustomDomain", {{"domain", "records.village.gov"}})["domain"], "records.village.gov");
}

// A proven address opens its agency's portal, whether the page's calls name it in their
// Origin or are asked under it; before its proof and once its record is gone it opens none.
TEST_F(Integrations, AProvenAddressOpensItsAgencysPortalOnlyWhileItIsLive) {
  svc::addTenant(core.store, "village", "Village of Example");
  const svc::Principal villageAdmin = withRoles(Core::user("village", "admin@village.test"), {"tenant-admin"});
  // A visitor with no account of its own. fromPage names the address as its Origin and underHost
  // as the host it called, while elsewhere names an address that nobody requested.
  svc::Principal fromPage;
  fromPage.kind = svc::Principal::Kind::ApiKey;
  fromPage.originHost = "records.village.gov";
  svc::Principal underHost = fromPage;
  underHost.originHost = "";
  underHost.host = "records.village.gov";
  svc::Principal elsewhere = fromPage;
  elsewhere.originHost = "foil.village.gov";
  auto agency = [&](const svc::Principal& who) { return call(who, "getPublicPortalHost"); };
  auto resolved = [&](const svc::Principal& who) { return call(who, "getPublicPortalConfig")["tenantResolved"]; };

  call(villageAdmin, "requestCustomDomain", {{"domain", "records.village.gov"}});
  dns.records["records.village.gov"] = "edge.ledgrove.test";
  // This first verification only hands out the validation record, so the address is not active yet
  // and must open nothing.
  const json validation = call(villageAdmin, "verifyCustomDomain")["validationRecords"][0];
  EXPECT_TRUE(agency(fromPage).is_null()) << "not proven yet";
  EXPECT_EQ(resolved(fromPage), false);

  dns.records[validation["name"]] = validation["value"];
  ASSERT_EQ(call(villageAdmin, "verifyCustomDomain")["status"], "active");
  for (const auto& who : {fromPage, underHost}) {
    EXPECT_EQ(agency(who), "village");
    EXPECT_EQ(resolved(who), true);
  }
  EXPECT_TRUE(agency(elsewhere).is_null());
  // a slug the page names still wins
  EXPECT_EQ(call(fromPage, "getPublicPortalConfig", {{"slug", "nowhere"}})["tenantResolved"], false);

  dns.records.erase("records.village.gov");
  // Verification notices that the record is gone and stores the failure; from then on the address
  // no longer leads to the agency.
  ASSERT_EQ(call(villageAdmin, "verifyCustomDomain")["status"], "failed");
  EXPECT_TRUE(agency(fromPage).is_null());
  EXPECT_EQ(resolved(underHost), false);
}

// The real directory behind an issuer template that puts the id in the host: nothing on
// this machine or its networks is ever probed, whatever form the address takes.
TEST(SignInDirectoryProbe, NeverReachesLoopbackPrivateOrLinkLocalAddresses) {
  // With the id as the host name, probing would connect to whatever address the id denotes, so the
  // refusal must rest on the target itself.
  const auto directory = svc::issuerDirectory("https://{directoryId}/v2.0");
  // Loopback appears as dotted, as a single number, with a hexadecimal part, shortened and as a
  // name. The others are from private, link-local and shared ranges, and the unspecified address.
  for (const std::string id : {"127.0.0.1", "2130706433", "0x7f.0.0.1", "127.1", "10.0.0.5", "172.16.4.4", "192.168.1.1",
                               "169.254.169.254", "100.64.0.1", "0.0.0.0", "localhost"}) {
    const svc::DirectoryAnswer answer = directory->probe(id);
    EXPECT_EQ(answer.outcome, svc::DirectoryAnswer::Outcome::Refused) << id;
    // The reason is checked as well, because the outcome alone would not tell this refusal from
    // one the directory had given.
    EXPECT_NE(answer.reason.find("local or private network"), std::string::npos) << id << ": " << answer.reason;
  }
  // A host name is no literal, while an IPv6 address in the brackets of a URL is one.
  EXPECT_FALSE(svc::isAddressLiteral("login.example.org"));
  EXPECT_TRUE(svc::isAddressLiteral("[::1]"));
}

TEST(CustomDomainRecords, ARecordsFileAnswersLikeDns) {
  TempDir dir;
  // The file holds a comment, a blank line and an entry in mixed case with final dots; the lookup
  // in lower case still matches, and the answer comes back without its dot.
  svc::writeFile(dir.path() / "records", "# test zone\n\nRecords.Village.Gov.  edge.ledgrove.test.\n");
  const auto resolver = svc::recordsFileResolver(dir.path() / "records");
  EXPECT_EQ(resolver->cname("records.village.gov"), "edge.ledgrove.test");
  // A name without an entry gives no value, as distinct from an empty one.
  EXPECT_EQ(resolver->cname("foil.village.gov"), std::nullopt);
}

}  // namespace
}  // namespace ledgrove::svctest
