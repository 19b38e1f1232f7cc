// Second-factor codes and their enrolment: the published TOTP vectors, the window and
// reuse rules, sealed secrets, and the identity API from association to full tokens,
// with the data service refusing everything but the tenant read until then.
#include <gtest/gtest.h>

#include "auth/token.h"
#include "fixture.h"
#include "identity/admin.h"
#include "identity/api.h"
#include "identity/totp.h"

using namespace ledgrove::svc;
using ledgrove::svctest::Core;
using ledgrove::svctest::firstError;
using nlohmann::json;

TEST(Totp, MatchesThePublishedVectors) {
  // the SHA-1 vectors of the TOTP standard, cut to six digits
  const std::string secret = "12345678901234567890";
  const std::pair<std::int64_t, const char*> cases[] = {{59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
                                                        {1234567890, "005924"}, {2000000000, "279037"}, {20000000000, "353130"}};
  for (const auto& [t, code] : cases) EXPECT_EQ(totp::codeAt(secret, totp::stepAt(t)), code) << t;
}

TEST(Totp, Base32AsAuthenticatorAppsReadIt) {
  const std::pair<const char*, const char*> cases[] = {{"", ""}, {"f", "MY"}, {"foo", "MZXW6"}, {"foobar", "MZXW6YTBOI"}};
  for (const auto& [raw, text] : cases) {
    EXPECT_EQ(totp::base32Encode(raw), text);
    EXPECT_EQ(totp::base32Decode(text), std::optional<std::string>(raw));
  }
  EXPECT_EQ(totp::base32Decode("mzxw 6ytb oi======"), std::optional<std::string>("foobar"));
  EXPECT_EQ(totp::base32Decode("MZXW1"), std::nullopt);  // 1 is no base32 digit
}

TEST(Totp, AcceptsOneStepEitherSideAndNeverTheSameStepTwice) {
  const std::string secret = "12345678901234567890";
  const std::int64_t now = 1'750'000'015, step = totp::stepAt(now);
  struct Case {
    std::int64_t codeStep, lastUsed;
    bool accepted;
  } cases[] = {{step, -1, true},      {step - 1, -1, true}, {step + 1, -1, true},    {step - 2, -1, false},
               {step + 2, -1, false}, {step, step, false},  {step - 1, step, false}, {step + 1, step, true}};
  for (const auto& c : cases) {
    auto got = totp::acceptCode(secret, totp::codeAt(secret, c.codeStep), now, c.lastUsed);
    EXPECT_EQ(got.has_value(), c.accepted) << "code of step " << c.codeStep - step << ", last used " << c.lastUsed - step;
    if (got) {
      EXPECT_EQ(*got, c.codeStep);
    }
  }
  for (const char* bad : {"", "12345", "1234567", "12a456", " 123456"})
    EXPECT_FALSE(totp::acceptCode(secret, bad, now, -1)) << bad;
}

TEST(Totp, SealedSecretsOpenOnlyWithTheirKeyAndOwner) {
  const std::string key(32, 'k'), other(32, 'o');
  const std::string sealed = totp::seal(key, "user-1", "the secret bytes");
  EXPECT_EQ(sealed.find("the secret"), std::string::npos);
  EXPECT_EQ(totp::open(key, "user-1", sealed), std::optional<std::string>("the secret bytes"));
  EXPECT_NE(totp::seal(key, "user-1", "the secret bytes"), sealed);  // a fresh nonce each time
  EXPECT_EQ(totp::open(key, "user-2", sealed), std::nullopt);
  EXPECT_EQ(totp::open(other, "user-1", sealed), std::nullopt);
  std::string tampered = sealed;
  tampered[20] = tampered[20] == 'A' ? 'B' : 'A';
  EXPECT_EQ(totp::open(key, "user-1", tampered), std::nullopt);
}

namespace {

constexpr const char* kMfaPool = "us-east-1_mfapool1";
constexpr const char* kMfaClient = "client-mfa";
const std::string kMfaIssuer = std::string("urn:ledgrove:local-identity:") + kMfaPool;

const RsaKey& mfaSigningKey() {
  static const RsaKey k = RsaKey::generate();
  return k;
}

// A signed-in user without the password exchange: a session opened in the store, its
// tokens taken through the refresh operation as the client would after sign-in.
struct Enrolment {
  Core core;
  std::int64_t clock = 1'750'000'015;
  IdentityApi api{core.pool, config(), mfaSigningKey()};
  std::string sub;
  const std::string refreshToken = "refresh-token-of-the-test-session";

  IdentityConfig config() {
    IdentityConfig c;
    c.userPoolId = kMfaPool;
    c.clientId = kMfaClient;
    c.issuer = kMfaIssuer;
    c.fakeUserKey = "unknown-login-key-0123456789abcdef";
    c.totpKey = std::string(32, 's');
    c.now = [this] { return clock; };
    return c;
  }

  explicit Enrolment(bool requireMfa) {
    addTenant(core.store, "tenant-a", "Agency A");
    if (requireMfa) core.store.update(core.m("Tenant"), "tenant-a", {{"id", "tenant-a"}, {"requireMfa", true}}, nullptr);
    sub = addUser(core.store, api.store(), kMfaPool, {"tenant-a", "pat@example.org", {"rao"}, {}, "a long enough password"});
    api.store().openSession({"session-1", sub, clock, clock + 86400, false}, hexEncode(sha256(refreshToken)));
  }

  IdentityReply call(const std::string& op, json body) { return api.call(op, std::move(body), "127.0.0.1"); }

  std::string accessToken() {
    auto r = call("GetTokensFromRefreshToken", {{"ClientId", kMfaClient}, {"RefreshToken", refreshToken}});
    EXPECT_EQ(r.status, 200u) << r.body.dump();
    return r.body["AuthenticationResult"]["AccessToken"];
  }

  Principal principal(const std::string& token) {
    TokenVerifier v;
    v.addKey(mfaSigningKey());
    return *v.verify(token, {kMfaIssuer, kMfaClient, clock}).principal;
  }

  std::string associate(const std::string& token) {
    auto r = call("AssociateSoftwareToken", {{"AccessToken", token}});
    EXPECT_EQ(r.status, 200u) << r.body.dump();
    return *totp::base32Decode(r.body["SecretCode"].get<std::string>());
  }

  IdentityReply verify(const std::string& token, const std::string& code) {
    return call("VerifySoftwareToken", {{"AccessToken", token}, {"UserCode", code}});
  }

  IdentityReply prefer(const std::string& token, json settings) {
    return call("SetUserMFAPreference", {{"AccessToken", token}, {"SoftwareTokenMfaSettings", std::move(settings)}});
  }
};

std::string sealedColumns(Core& core, const std::string& sub) {
  auto db = core.pool.acquire();
  auto st = db->prepare("SELECT sealed_secret || ' ' || sealed_pending FROM identity_totp WHERE sub = ?");
  st.bind(1, sub);
  return st.step() ? st.text(0) : std::string();
}

}  // namespace

TEST(IdentityMfa, EnrolmentOpensTheDataServiceOnlyAfterTheFactorIsSet) {
  Enrolment e(true);
  const std::string pending = e.accessToken();
  const Principal who = e.principal(pending);
  EXPECT_TRUE(who.mfaPending);
  // the enrolment step reads the tenant's rule; every other door stays shut, custom ones too
  EXPECT_EQ(firstError(e.core.run(who, "{ listTenants { items { id requireMfa } } }")), "");
  for (const char* q : {"{ listRequests { items { id } } }", "mutation { allocateDisplayId(year: \"2026\") }"})
    EXPECT_NE(firstError(e.core.run(who, q)).find("Not Authorized"), std::string::npos) << q;

  EXPECT_EQ(e.prefer(pending, {{"Enabled", true}, {"PreferredMfa", true}}).body["__type"], "InvalidParameterException");
  const std::string secret = e.associate(pending);
  EXPECT_EQ(secret.size(), totp::kSecretBytes);
  // a second screen asking at once gets the same secret, not one that would orphan the first
  EXPECT_EQ(e.associate(pending), secret);
  const std::string stored = sealedColumns(e.core, e.sub);
  EXPECT_EQ(stored.find(totp::base32Encode(secret)), std::string::npos);
  EXPECT_EQ(stored.find(secret), std::string::npos);

  const std::string code = totp::codeAt(secret, totp::stepAt(e.clock));
  const std::string wrong = code == "000000" ? "111111" : "000000";
  auto mismatch = e.verify(pending, wrong);
  EXPECT_EQ(mismatch.body["__type"], "EnableSoftwareTokenMFAException");
  EXPECT_EQ(e.verify(pending, code).body["Status"], "SUCCESS");
  EXPECT_EQ(e.verify(pending, code).body["__type"], "EnableSoftwareTokenMFAException");  // a code answers once

  // verified but not yet turned on: still pending, and GetUser lists nothing
  EXPECT_TRUE(e.principal(e.accessToken()).mfaPending);
  EXPECT_EQ(e.call("GetUser", {{"AccessToken", pending}}).body["UserMFASettingList"], json::array());
  EXPECT_EQ(e.prefer(pending, {{"Enabled", true}, {"PreferredMfa", true}}).status, 200u);
  auto user = e.call("GetUser", {{"AccessToken", pending}}).body;
  EXPECT_EQ(user["UserMFASettingList"], json::array({"SOFTWARE_TOKEN_MFA"}));
  EXPECT_EQ(user["PreferredMfaSetting"], "SOFTWARE_TOKEN_MFA");

  const Principal full = e.principal(e.accessToken());
  EXPECT_FALSE(full.mfaPending);
  EXPECT_EQ(firstError(e.core.run(full, "{ listRequests { items { id } } }")), "");
  // the agency's rule cannot be switched off from the user's side
  EXPECT_EQ(e.prefer(pending, {{"Enabled", false}}).body["__type"], "InvalidParameterException");
  EXPECT_EQ(e.call("SetUserMFAPreference", {{"AccessToken", pending}, {"SMSMfaSettings", {{"Enabled", true}}}}).body["__type"],
            "InvalidParameterException");
}

TEST(IdentityMfa, WrongCodesAreLimitedAndANewSecretReplacesTheOldOnlyOnceConfirmed) {
  Enrolment e(false);
  const std::string token = e.accessToken();
  EXPECT_FALSE(e.principal(token).mfaPending);  // the tenant does not ask for a second factor
  const std::string first = e.associate(token);
  ASSERT_EQ(e.verify(token, totp::codeAt(first, totp::stepAt(e.clock))).body["Status"], "SUCCESS");
  ASSERT_EQ(e.prefer(token, {{"Enabled", true}}).status, 200u);

  e.clock += 601;  // an unconfirmed secret is handed out again for ten minutes only
  const std::string abandoned = e.associate(token);
  e.clock += 601;
  const std::string second = e.associate(token);
  EXPECT_NE(second, abandoned);
  e.clock += 30;
  // the old secret stays in force until the new one is confirmed
  EXPECT_EQ(e.verify(token, totp::codeAt(second, totp::stepAt(e.clock))).body["Status"], "SUCCESS");
  e.clock += 30;
  EXPECT_EQ(e.verify(token, totp::codeAt(first, totp::stepAt(e.clock))).body["__type"], "EnableSoftwareTokenMFAException");

  // five misses lock the code check, the right code included, for the window
  for (int i = 0; i < 4; ++i) e.verify(token, "000000");
  EXPECT_EQ(e.verify(token, totp::codeAt(second, totp::stepAt(e.clock))).body["message"],
            "Too many wrong codes. Try again in 15 minutes.");
  EXPECT_EQ(e.call("AssociateSoftwareToken", {{"Session", "made-up"}}).body["__type"], "NotAuthorizedException");
}
