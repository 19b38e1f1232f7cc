// The identity stand-in: the SRP arithmetic against a vector made with the client's
// own code, then whole sign-ins through the API with a client written from the same
// formulas, tokens, refresh, revocation, sign-out and the failure limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <latch>
#include <thread>

#include "app/demo_desk.h"
#include "auth/token.h"
#include "fixture.h"
#include "identity/admin.h"
#include "identity/api.h"
#include "identity/srp.h"
#include "identity/totp.h"

using namespace ledgrove::svc;
using ledgrove::svctest::Core;
using nlohmann::json;

namespace {

// Produced by tests/tools/srp-vector.mjs with the identity client's own SRP code.
struct Vector {
  // Only the piece of a pool id after its underscore, which is what goes into the password hash.
  const char* poolName = "Ab12Cd34E";
  const char* userId = "5b0e3c1e-8f7a-4d2b-9c61-0a1b2c3d4e5f";
  const char* password = "correct horse battery";
  const char* saltHex = "8f3a0c11d2e4b5a6978877665544332f";
  // The server's secret exponent, normally random. Fixing it makes B, and everything that follows
  // from it, repeatable.
  const char* bHex =
      "3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e"
      "3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e3e"
      "3e3e3e3e07070707070707070707070707070707070707070707070707070707";
  // Standard base64 with "+" and "/" in it, so it goes through b64ToBytes() before it is signed.
  const char* secretBlockB64 = "CzBTyr/V6S1cRW4dn+bUNgiTkzylJZsoh1iG7dz9LWbn1EEiI0TSkqL5KMSefSNP";
  // The day of the month has no leading zero while the time has them. The text is signed as it
  // stands, so one differing character would change the signature.
  const char* timestamp = "Tue Mar 4 09:05:07 UTC 2025";
  const char* A =
      "bee7f669f4ed77ef18c08f306ca970212bf8ee64415794553605aa46c10db482503ac37381c49ca484c52ef65b753ad0"
      "5e26c3176b1f8608f1f8dda605366cc245fa808e4ff58a94abeb93d4dfa8e933bc95b96d99241a29cdcdca7d15e6319b"
      "923bcf904c04f346ffb44ade32eeb719ca34d63b367e3a3c707a783d8ecd64987af82e15c67335e9c912beac2a328fa5"
      "8ac56a7e776d9e3518d38d5ef6d8b0bd68afb90bb0fe05301a92c626918750d6b99451b269fae35011d282c9d41d1bbb"
      "9e8fdef854f327abe5bb735212a896724a987a45a65cf062de9a938009ddb41bd976db93e21fb577a06dc73f818c0a7d"
      "90e2b62de025f04f8bfd6e98478cb0a29e5849b02cd79280a2a2b0bf68658516e7e328c359ee295de687acaa87c55ba4"
      "173b52e70125b4120ff594cb99ba7aa8bb07a9a1f9ac9f2b4eb64b3383cf6be5b2948da92f0610d070a972dc756ff791"
      "6a122436424a71e563714076ab14899e6bcfc525d749ec15cc3d3974eeafb6b115c9fe3bdd09a734367e58eb2520901f";
  const char* verifier =
      "9ce59a88356ca2847a67280170f02fc24b9559ef46211ae8d7a1715ffd3d3c9225ec9c4838b6c5fb2d7ee2b30ff4ebf5"
      "7289ae3e747f7ffee8ea1e7a9f360ce37e4530843026eea3ca46731a557fd324d27e1bede8214480fa8a3d1b056f2dc6"
      "a87b451f2064cafc68f0d67f20896ffdc20ac79ae48c789d1ffe2bec17b2cc16f93e524505c74e0cc69f3ed559f1bb8d"
      "b59f74c05c8b3ae093c0ab400d55347d38c6b6cd74ed58c19ee67dcd8fd8adb762442c60e051c85a7dd205977da63f1f"
      "fcac5e31f8cb0e1a58ce4523621c3e9b3ae7740216ceef59136a889ed46fb162389b7682cdfcef857e74c90917e56e7d"
      "ab55b0c6de2622451972137ab8377587f7e01596867f50cc38a521b9a11ca8891b8b81078cb88baed9c0f7f7b57a37cf"
      "d488d64153e34166d507efc521a0a436760cc7126da3a7b199d0ee6018678211253afc306040671e4470c65f9a607872"
      "04fb472094f7fa425903be39ce7933b4ab59e4ff33db55f7a9e8ece7576a1d2add7f2f9b733f298c2151bf887b138c3b";
  const char* B =
      "acc6232771c514b23a4e9e2375a7ff50aa315b0231a100efcd0168fd6a212864ef594be3b7f7de9dae5d43bddc1b1285"
      "792ebb60b3f389d25bcc02f027a92a4998f5934bde229f5c5c25a2d25e8077e0cee786129bb23eceeb68c2888d4078f1"
      "ff44fdde387d8de04adcd2d96199306996bef77d72cbfddc600fd79f396b1b02d1a682c3ab40d9a71c98b7f8c40f1c0d"
      "1d2e74b4a37989ec7fab49aa963a2ecc11b94e78cf0949772280649a4cc15cd1573f973d353a21f65b02a35cb7cdb54c"
      "385622656023eab98b67e1c11e9cd4127ecfb3b630f694a1e7954d3f66ce26ffd07e91a0ee42348710b1bdec96921d98"
      "ce42f26a7a06f8cfa25c555bdb3b30adf995a794eecc1b89f6f40dcd907259f11e4575a1f3308c09c92e8c0c28556c28"
      "a97cb84db9bf366332639f14fd17a8b7e41af6d9dffb99d8caf94288f9d554cb313c5962f9d70f1d877f31047b1946b9"
      "936a41d873922e2d0ab3202321b48fea143f0a282115ccf5b11cdc7d593307c00366132256a208ee0fdb0f58a5d542d4";
  const char* hkdf = "c804ea84ca0b17badd75d50a9ee39f5f";
  const char* signature = "m9JkT9MwZVhH0nmQh8Zzuv1HIGXBp7UToq05k97Mpk8=";
};

// Turns the standard alphabet into the URL-safe one the service's decoder reads: padding is
// dropped, "+" becomes "-" and "/" becomes "_". The result is dereferenced unchecked, so the input
// must be well-formed.
std::string b64ToBytes(std::string s) {
  while (!s.empty() && s.back() == '=') s.pop_back();
  std::replace(s.begin(), s.end(), '+', '-');
  std::replace(s.begin(), s.end(), '/', '_');
  return *base64urlDecode(s);
}

std::string hex(const std::string& bytes) { return hexEncode(bytes); }

}  // namespace

// Each step feeds the next: password to verifier, verifier and b to B, A to the session key, key
// to the signature. The first expectation that fails therefore points at the step that went wrong.
TEST(Srp, MatchesTheClientVector) {
  Vector v;
  auto made = srp::makeVerifier(v.poolName, v.userId, v.password, v.saltHex);
  EXPECT_EQ(made.saltHex, v.saltHex);
  EXPECT_EQ(made.verifierHex, v.verifier);
  srp::ServerExchange server(made.verifierHex, v.bHex);
  EXPECT_EQ(server.publicBHex(), v.B);
  const std::string key = server.sessionKey(v.A);
  EXPECT_EQ(hex(key), v.hkdf);
  EXPECT_EQ(srp::claimSignature(key, v.poolName, v.userId, b64ToBytes(v.secretBlockB64), v.timestamp), v.signature);
}

// With A equal to 0 modulo N the shared secret is 0 whatever the password, so a client could sign
// without knowing it. Both "0" and N itself are such values; "zz" is not hex and the last one is
// empty. The server answers all four with an empty key.
TEST(Srp, RefusesAClientValueThatFixesTheKey) {
  Vector v;
  srp::ServerExchange server(v.verifier, v.bHex);
  const std::string n = srp::toHex(srp::groupN());
  for (const std::string& a : {std::string("0"), n, std::string("zz"), std::string()})
    EXPECT_EQ(server.sessionKey(a), "") << a.substr(0, 8);
}

TEST(Srp, PoolNameIsThePieceTheClientTakes) {
  // The name is the piece between the first underscore and the next one, so "us-east-1_ab_cd"
  // gives "ab" and not "ab_cd". An id without an underscore, or with nothing after it, gives an
  // empty name.
  const std::pair<const char*, const char*> cases[] = {
      {"us-east-1_Ab12Cd34E", "Ab12Cd34E"}, {"us-east-1_ab_cd", "ab"}, {"nounderscore", ""}, {"eu-west-2_", ""}};
  for (const auto& [id, name] : cases) EXPECT_EQ(srp::poolName(id), name) << id;
}

namespace {

constexpr const char* kPool = "us-east-1_testpool1";
constexpr const char* kClient = "client-abc";

// Generating an RSA key is slow, so one is made on first use and shared by all tests. Identity
// signs with it and check() verifies with it.
const RsaKey& key() {
  static const RsaKey k = RsaKey::generate();
  return k;
}

// Writes the time as the client signs it, such as "Sun Jun 15 15:06:40 UTC 2025" for 1750000000.
// The names come from tables because strftime would take them from the locale, and the day is
// printed without padding.
std::string timestampAt(std::int64_t t) {
  static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t tt = std::time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s %s %d %02d:%02d:%02d UTC %d", days[tm.tm_wday], months[tm.tm_mon], tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  return buf;
}

// The client's half of the exchange, from the same formulas the client library uses.
struct Client {
  // A new 1024-bit secret exponent for each client. It must be declared before the constructor
  // body runs, which raises the generator to it to get A.
  srp::Bn a = srp::fromHex(hexEncode(randomBytes(128)));
  srp::Bn A;
  Client() {
    BN_CTX* c = BN_CTX_new();
    A.reset(BN_new());
    BN_mod_exp(A.get(), srp::groupG(), a.get(), srp::groupN(), c);
    BN_CTX_free(c);
  }
  // Computes S = (B - k*g^x)^(a + u*x) mod N and derives the 16-byte signing key from it. The
  // server reaches the same S from the verifier, so the two keys agree only if the password
  // matches.
  std::string key(const std::string& userId, const std::string& password, const std::string& saltHex,
                  const std::string& bHex) const {
    BN_CTX* c = BN_CTX_new();
    srp::Bn B = srp::fromHex(bHex), salt = srp::fromHex(saltHex);
    // Reads the bytes as a big-endian number. With nullptr OpenSSL allocates the result, and Bn
    // takes ownership of it.
    auto bytes = [](const std::string& s) {
      return srp::Bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(s.data()), int(s.size()), nullptr));
    };
    // u ties the key to both public values. Both sides must hash the same padded bytes, or the
    // keys differ even with the right password.
    srp::Bn u = bytes(sha256(srp::paddedBytes(A.get()) + srp::paddedBytes(B.get())));
    // x hashes the salt with an inner hash of pool name, user id, a colon and the password. No
    // separator stands between pool name and user id. The id is the server's own, not the e-mail
    // address typed in.
    srp::Bn x = bytes(sha256(srp::paddedBytes(salt.get()) + sha256(std::string(srp::poolName(kPool)) + userId + ":" + password)));
    srp::Bn gx(BN_new()), kgx(BN_new()), base(BN_new()), ux(BN_new()), e(BN_new()), S(BN_new());
    BN_mod_exp(gx.get(), srp::groupG(), x.get(), srp::groupN(), c);
    BN_mod_mul(kgx.get(), srp::multiplierK(), gx.get(), srp::groupN(), c);
    // The difference can be negative; the modular subtraction brings it back into the range 0 to
    // N-1.
    BN_mod_sub(base.get(), B.get(), kgx.get(), srp::groupN(), c);
    // The exponent a + u*x is built with plain arithmetic. Reducing it modulo N would give a wrong
    // power, because exponents do not repeat with period N.
    BN_mul(ux.get(), u.get(), x.get(), c);
    BN_add(e.get(), a.get(), ux.get());
    BN_mod_exp(S.get(), base.get(), e.get(), srp::groupN(), c);
    BN_CTX_free(c);
    // The extract step of HKDF, with u as the salt and S as the input. The next line is its single
    // expand block: the info text followed by the counter byte 1, cut from 32 bytes to 16.
    std::string prk = hmacSha256(srp::paddedBytes(u.get()), srp::paddedBytes(S.get()));
    return hmacSha256(prk, std::string("Caldera Derived Key") + '\x01').substr(0, 16);
  }
};

// A whole identity service over a test store, with a client's side of each call. Members are built
// in order: `api` calls config() while it is being built, and config() reads `pending`, so
// `pending` must come first.
struct Identity {
  Core core;
  // Seconds since the epoch, in June 2025. Tests add to it to let tokens, locks and passwords run
  // out without waiting.
  std::int64_t clock = 1'750'000'000;
  PendingChallengeLimits::Limits pending;
  IdentityApi api{core.pool, config(), key()};

  IdentityConfig config() {
    IdentityConfig c;
    c.userPoolId = kPool;
    c.clientId = kClient;
    c.issuer = std::string("urn:ledgrove:local-identity:") + kPool;
    c.fakeUserKey = "unknown-login-key-0123456789abcdef";
    // The lambda keeps a pointer to this object, so the service sees each change of `clock`, and
    // an Identity must stay where it was built.
    c.now = [this] { return clock; };
    c.pendingChallenges = pending;
    return c;
  }

  // Users can be added only to a tenant that exists, so it is created before any test body runs.
  explicit Identity(PendingChallengeLimits::Limits limits = {}) : pending(limits) {
    addTenant(core.store, "tenant-a", "Agency A");
  }

  // Returns the new user's id, the one tokens carry as `sub`. With `invite` set the password is a
  // temporary one that must be replaced at the first sign-in.
  std::string addUser(const std::string& email, const std::string& password, std::vector<std::string> roles,
                      bool invite = false) {
    NewUser u{"tenant-a", email, std::move(roles), {}, password, invite};
    // Named in full because this member function hides the free function of the same name.
    return ledgrove::svc::addUser(core.store, api.store(), kPool, u);
  }

  IdentityReply call(const std::string& op, json body, const std::string& remote = "127.0.0.1") {
    // Fills in the client id unless the test gave its own. The two operations left out identify
    // their caller by the access token.
    if (!body.contains("ClientId") && op != "GetUser" && op != "GlobalSignOut") body["ClientId"] = kClient;
    return api.call(op, body, remote);
  }

  // Sends only the public value A. The same Client has to be kept for answer(), since the secret
  // exponent behind A never leaves it.
  IdentityReply initiate(const Client& client, const std::string& login, const std::string& remote = "127.0.0.1") {
    return call("InitiateAuth",
                {{"AuthFlow", "USER_SRP_AUTH"}, {"AuthParameters", {{"USERNAME", login}, {"SRP_A", srp::toHex(client.A.get())}}}},
                remote);
  }

  // The second step of a password sign-in, answering the challenge `first` holds.
  IdentityReply answer(const Client& client, const IdentityReply& first, const std::string& password,
                       const std::string& remote = "127.0.0.1") {
    // `first` must be a successful first step: a refusal has no challenge parameters to read.
    const json& p = first.body["ChallengeParameters"];
    // The server names the user by id, whatever login was typed, and the key and the signature are
    // both made over that id.
    const std::string userId = p["USER_ID_FOR_SRP"], block = p["SECRET_BLOCK"], ts = timestampAt(clock);
    // With a wrong password this still yields a key, only a different one. The mistake shows when
    // the server compares signatures.
    const std::string k = client.key(userId, password, p["SALT"], p["SRP_B"]);
    return call(
        "RespondToAuthChallenge",
        {{"ChallengeName", "PASSWORD_VERIFIER"},
         {"ChallengeResponses",
          {{"USERNAME", userId},
           {"PASSWORD_CLAIM_SECRET_BLOCK", block},
           {"TIMESTAMP", ts},
           {"PASSWORD_CLAIM_SIGNATURE", srp::claimSignature(k, srp::poolName(kPool), userId, *base64urlDecode(block), ts)}}}},
        remote);
  }

  // The two steps of a password sign-in; the reply of the second.
  IdentityReply signIn(const std::string& login, const std::string& password, const std::string& remote = "127.0.0.1",
                       json* challenge = nullptr) {
    // A refusal of the first step, for instance by a limit or for a disabled user, is returned as
    // it is, so callers can test it like any other reply. `challenge` is filled before the answer
    // is sent and so is available even when the password turns out wrong.
    Client client;
    auto first = initiate(client, login, remote);
    if (first.status != 200) return first;
    if (challenge) *challenge = first.body["ChallengeParameters"];
    return answer(client, first, password, remote);
  }

  // Two checks in a row: signature, issuer, client and time from the token alone, then whether its
  // session still stands. The second is needed because a revoked token keeps a valid signature
  // until it expires.
  std::optional<Principal> check(const std::string& accessToken) {
    TokenVerifier v;
    v.addKey(key());
    auto c = v.verify(accessToken, {std::string("urn:ledgrove:local-identity:") + kPool, kClient, clock});
    if (!c.principal || !api.accessTokenLive(*c.principal)) return std::nullopt;
    return c.principal;
  }
};

// Takes the part between the first dot and the last one, the payload of a JWT: in "h.p.s" the dots
// are at 1 and 3, which leaves "p". The signature is not checked here.
json claimsOf(const std::string& token) {
  auto a = token.find('.'), b = token.rfind('.');
  return json::parse(*base64urlDecode(token.substr(a + 1, b - a - 1)));
}

const char* kPassword = "a long enough password";

}  // namespace

TEST(IdentitySignIn, IssuesTokensWithTheSessionClaims) {
  Identity id;
  const std::string sub = id.addUser("Pat@Example.org", kPassword, {"rao", "reviewer"});
  // The login has a leading blank and other capitals than the stored address, yet must find the
  // same user. The ID token below shows the address in lower case.
  auto reply = id.signIn(" pat@example.ORG", kPassword);
  ASSERT_EQ(reply.status, 200u) << reply.body.dump();
  const json& result = reply.body["AuthenticationResult"];
  auto access = claimsOf(result["AccessToken"]), idToken = claimsOf(result["IdToken"]);
  EXPECT_EQ(access["token_use"], "access");
  EXPECT_EQ(access["client_id"], kClient);
  EXPECT_EQ(access["sub"], sub);
  EXPECT_EQ(access["username"], sub);
  EXPECT_EQ(access["custom:tenantId"], "tenant-a");
  EXPECT_EQ(access["custom:roles"], "rao,reviewer");
  EXPECT_EQ(access["custom:deptScope"], "");
  // An access token lives one hour.
  EXPECT_EQ(access["exp"].get<std::int64_t>() - access["iat"].get<std::int64_t>(), 3600);
  EXPECT_EQ(idToken["token_use"], "id");
  EXPECT_EQ(idToken["aud"], kClient);
  EXPECT_EQ(idToken["email"], "pat@example.org");
  EXPECT_EQ(idToken["custom:roles"], "rao,reviewer");
  // Both tokens name the sign-in they came from. The refresh test uses this claim to show that a
  // renewed token belongs to the same session.
  EXPECT_EQ(idToken["origin_jti"], access["origin_jti"]);
  auto who = id.check(result["AccessToken"]);
  ASSERT_TRUE(who);
  EXPECT_TRUE(who->hasRole("reviewer"));
  // an ID token is no access token
  EXPECT_FALSE(id.check(result["IdToken"]));
  EXPECT_FALSE(result["RefreshToken"].get<std::string>().empty());

  auto user = id.call("GetUser", {{"AccessToken", result["AccessToken"]}});
  ASSERT_EQ(user.status, 200u);
  EXPECT_EQ(user.body["Username"], sub);
  EXPECT_EQ(user.body["UserMFASettingList"], json::array());
}

// Compares everything a caller could use to find out which logins exist: the final reply, the
// fields of the challenge, and whether id and salt stay the same when asked again.
TEST(IdentitySignIn, WrongPasswordAndUnknownUserLookTheSame) {
  Identity id;
  id.addUser("pat@example.org", kPassword, {"rao"});
  json knownChallenge, unknownChallenge, again;
  auto wrong = id.signIn("pat@example.org", "not the password at all", "10.0.0.1", &knownChallenge);
  auto unknown = id.signIn("nobody@example.org", kPassword, "10.0.0.2", &unknownChallenge);
  EXPECT_EQ(wrong.status, 400u);
  // The whole bodies are compared, so any difference in type or wording fails the test.
  EXPECT_EQ(wrong.body, unknown.body);
  EXPECT_EQ(wrong.body["__type"], "NotAuthorizedException");
  EXPECT_EQ(wrong.body["message"], "Incorrect username or password.");
  // the made-up user keeps its id and salt from one attempt to the next, as a real one does
  id.signIn("nobody@example.org", kPassword, "10.0.0.3", &again);
  EXPECT_EQ(again["USER_ID_FOR_SRP"], unknownChallenge["USER_ID_FOR_SRP"]);
  EXPECT_EQ(again["SALT"], unknownChallenge["SALT"]);
  for (const auto* name : {"SALT", "SRP_B", "SECRET_BLOCK", "USER_ID_FOR_SRP", "USERNAME"}) {
    EXPECT_TRUE(unknownChallenge.contains(name)) << name;
    EXPECT_TRUE(knownChallenge.contains(name)) << name;
  }
  // The length of a UUID in its text form, which is what a made-up id must look like.
  EXPECT_EQ(unknownChallenge["USER_ID_FOR_SRP"].get<std::string>().size(), 36u);
}

TEST(IdentitySignIn, RefusesReplaysStaleClaimsAndOtherClients) {
  Identity id;
  id.addUser("pat@example.org", kPassword, {"rao"});
  Client client;
  auto first =
      id.call("InitiateAuth", {{"AuthFlow", "USER_SRP_AUTH"},
                               {"AuthParameters", {{"USERNAME", "pat@example.org"}, {"SRP_A", srp::toHex(client.A.get())}}}});
  const json p = first.body["ChallengeParameters"];
  // Signs with the right password whatever timestamp it is given, so only the time or a spent
  // challenge can cause the refusals below.
  auto answer = [&](const std::string& ts) {
    const std::string userId = p["USER_ID_FOR_SRP"], block = p["SECRET_BLOCK"];
    const std::string k = client.key(userId, kPassword, p["SALT"], p["SRP_B"]);
    return json{
        {"ChallengeName", "PASSWORD_VERIFIER"},
        {"ChallengeResponses",
         {{"USERNAME", userId},
          {"PASSWORD_CLAIM_SECRET_BLOCK", block},
          {"TIMESTAMP", ts},
          {"PASSWORD_CLAIM_SIGNATURE", srp::claimSignature(k, srp::poolName(kPool), userId, *base64urlDecode(block), ts)}}}};
  };
  // signed ten minutes ago: refused, and the challenge is used up
  EXPECT_EQ(id.call("RespondToAuthChallenge", answer(timestampAt(id.clock - 600))).body["__type"], "NotAuthorizedException");
  // Same challenge, right password, current time: refused only because the stale attempt before it
  // used the challenge up.
  EXPECT_EQ(id.call("RespondToAuthChallenge", answer(timestampAt(id.clock))).body["__type"], "NotAuthorizedException");
  // The client id is given here, so the helper leaves it alone, and the refusal comes before the
  // nonsense value for A matters.
  EXPECT_EQ(id.call("InitiateAuth", {{"ClientId", "other-client"},
                                     {"AuthFlow", "USER_SRP_AUTH"},
                                     {"AuthParameters", {{"USERNAME", "pat@example.org"}, {"SRP_A", "abc"}}}})
                .body["__type"],
            "ResourceNotFoundException");
  // The flow that would send the password itself is not offered, even with the right password.
  EXPECT_EQ(id.call("InitiateAuth", {{"AuthFlow", "USER_PASSWORD_AUTH"},
                                     {"AuthParameters", {{"USERNAME", "pat@example.org"}, {"PASSWORD", kPassword}}}})
                .body["__type"],
            "InvalidParameterException");
}

TEST(IdentitySignIn, InvitedUserSetsANewPasswordFirst) {
  Identity id;
  id.addUser("new@example.org", "temporary password 1", {"intake-clerk"}, true);
  auto reply = id.signIn("new@example.org", "temporary password 1");
  ASSERT_EQ(reply.body["ChallengeName"], "NEW_PASSWORD_REQUIRED") << reply.body.dump();
  // The session from the first reply stands in for the password in the second step, which proves
  // nothing else about the user.
  const std::string session = reply.body["Session"], userId = reply.body["ChallengeParameters"]["USER_ID_FOR_SRP"];
  auto respond = [&](const std::string& pw) {
    return id.call("RespondToAuthChallenge", {{"ChallengeName", "NEW_PASSWORD_REQUIRED"},
                                              {"Session", session},
                                              {"ChallengeResponses", {{"USERNAME", userId}, {"NEW_PASSWORD", pw}}}});
  };
  // A password that is too short is refused without spending the session, and the next call
  // succeeds with the same one.
  EXPECT_EQ(respond("short").body["__type"], "InvalidPasswordException");
  auto done = respond("my own new password");
  ASSERT_EQ(done.status, 200u) << done.body.dump();
  EXPECT_TRUE(id.check(done.body["AuthenticationResult"]["AccessToken"]));
  EXPECT_EQ(respond("my own new password").body["__type"], "NotAuthorizedException");  // the session is spent
  // The temporary password dies as soon as the new one is set.
  EXPECT_EQ(id.signIn("new@example.org", "temporary password 1").body["__type"], "NotAuthorizedException");
  EXPECT_TRUE(id.signIn("new@example.org", "my own new password").body.contains("AuthenticationResult"));
  // the first sign-in accepted the invitation
  PageRequest mine;
  // Looks the membership up by user id. rows.at(0) throws if there is none, so a missing row fails
  // the test as well.
  mine.keyEquals = {{"userId", userId}};
  mine.limit = 5;
  EXPECT_EQ(id.core.store.list(*id.core.model.model("Membership"), "tenant-a", mine).rows.at(0).value("status", ""), "active");
}

TEST(IdentitySignIn, AnInvitationsTemporaryPasswordLastsSevenDays) {
  Identity id;
  const std::string sub = id.addUser("late@example.org", kPassword, {"rao"}, true);
  // Replaces the invited user's password with one whose issue time is known to the second, so the
  // limit can be tested at its edge.
  auto v = srp::makeVerifier(srp::poolName(kPool), sub, "temporary password 2");
  id.api.store().setTemporaryVerifier(sub, v.saltHex, v.verifierHex, id.clock);
  // At exactly the allowed age the password still works; one second later it does not.
  id.clock += kTemporaryPasswordSeconds;
  EXPECT_EQ(id.signIn("late@example.org", "temporary password 2").body["ChallengeName"], "NEW_PASSWORD_REQUIRED");
  id.clock += 1;
  // The expiry message is given only to someone who knows the temporary password, as the last
  // expectation shows.
  auto expired = id.signIn("late@example.org", "temporary password 2");
  EXPECT_EQ(expired.body["message"], "Temporary password has expired and must be reset by an administrator.");
  // a wrong password still reads as one, expired or not
  EXPECT_EQ(id.signIn("late@example.org", "not the password").body["message"], "Incorrect username or password.");
}

// Each sign-in opens a session of its own. Refreshing renews the access token within a session,
// revoking ends one session, and a global sign-out ends them all.
TEST(IdentityTokens, RefreshRevokeAndGlobalSignOut) {
  Identity id;
  id.addUser("pat@example.org", kPassword, {"rao"});
  auto one = id.signIn("pat@example.org", kPassword).body["AuthenticationResult"];
  auto two = id.signIn("pat@example.org", kPassword).body["AuthenticationResult"];
  const std::string refreshOne = one["RefreshToken"], refreshTwo = two["RefreshToken"];
  // Half an hour passes so that the renewed token's issue time differs from the first one's, while
  // the tokens of both sessions are still inside their hour.
  id.clock += 1800;
  auto refreshed = id.call("GetTokensFromRefreshToken", {{"RefreshToken", refreshOne}});
  ASSERT_EQ(refreshed.status, 200u) << refreshed.body.dump();
  const json& r = refreshed.body["AuthenticationResult"];
  // A refresh hands out no new refresh token; the old one stays in use, as the second refresh by
  // the other route shows.
  EXPECT_FALSE(r.contains("RefreshToken"));
  EXPECT_EQ(claimsOf(r["AccessToken"])["origin_jti"], claimsOf(one["AccessToken"])["origin_jti"]);
  EXPECT_EQ(claimsOf(r["AccessToken"])["iat"], id.clock);
  auto viaInitiate =
      id.call("InitiateAuth", {{"AuthFlow", "REFRESH_TOKEN_AUTH"}, {"AuthParameters", {{"REFRESH_TOKEN", refreshOne}}}});
  EXPECT_EQ(viaInitiate.status, 200u);

  // sign-out on one device: that session's refresh and access tokens stop, the other's do not
  EXPECT_EQ(id.call("RevokeToken", {{"Token", refreshOne}}).status, 200u);
  EXPECT_EQ(id.call("GetTokensFromRefreshToken", {{"RefreshToken", refreshOne}}).body["message"],
            "Refresh Token has been revoked");
  // This token was issued at the current clock time, so only the revocation can make it fail.
  EXPECT_FALSE(id.check(r["AccessToken"]));
  EXPECT_TRUE(id.check(two["AccessToken"]));
  EXPECT_EQ(id.call("GetTokensFromRefreshToken", {{"RefreshToken", "made-up"}}).body["message"], "Invalid Refresh Token");

  // sign-out everywhere: every session of the user ends
  auto three = id.signIn("pat@example.org", kPassword).body["AuthenticationResult"];
  EXPECT_EQ(id.call("GlobalSignOut", {{"AccessToken", three["AccessToken"]}}).status, 200u);
  for (const json& t : {two, three}) {
    // The tokens of `two` are 1800 seconds old and those of `three` new, all short of the hour, so
    // it is the sign-out that ends them.
    EXPECT_FALSE(id.check(t["AccessToken"]));
    EXPECT_EQ(id.call("GetTokensFromRefreshToken", {{"RefreshToken", t["RefreshToken"]}}).body["__type"],
              "NotAuthorizedException");
  }
  EXPECT_EQ(id.call("GetUser", {{"AccessToken", three["AccessToken"]}}).body["message"], "Access Token has been revoked");
  // a token minted for tests, for a user the identity service does not know, passes;
  // the same without the test mark names an unknown user and is refused
  MintRequest m;
  // Issuer, client and key are the right ones, so the signature and claims pass, and the outcome
  // rests on the check for a live session.
  m.issuer = std::string("urn:ledgrove:local-identity:") + kPool;
  m.clientId = kClient;
  m.sub = "minted-user";
  m.tenantId = "tenant-a";
  m.issuedAt = id.clock;
  EXPECT_FALSE(id.check(mintAccessToken(key(), m)));
  m.testToken = true;
  EXPECT_TRUE(id.check(mintAccessToken(key(), m)));
  // ... but one naming a real user without a session of theirs is refused
  m.sub = id.api.store().userByEmail("pat@example.org")->sub;
  EXPECT_FALSE(id.check(mintAccessToken(key(), m)));
  // a refresh token past its lifetime is refused
  auto four = id.signIn("pat@example.org", kPassword).body["AuthenticationResult"];
  // Thirty-one days are more than a refresh token lasts, and the answer is the same as for a
  // made-up one.
  id.clock += 31 * 24 * 3600;
  EXPECT_EQ(id.call("GetTokensFromRefreshToken", {{"RefreshToken", four["RefreshToken"]}}).body["message"],
            "Invalid Refresh Token");
}

TEST(IdentityTokens, ADeactivatedOrRemovedMemberIsRefusedAtTheNextCall) {
  // The model definition is taken from the embedded schema, not from the fixture, because a new
  // Identity is built in each round.
  const ledgrove::svc::ModelDef& members = *ledgrove::svc::embeddedIntrospection().model("Membership");
  // Two rounds: the membership is first deactivated, then, with a new service and user, removed
  // altogether. Both must have the same effect.
  for (const bool removeRow : {false, true}) {
    Identity id;
    const std::string sub = id.addUser("pat@example.org", kPassword, {"rao"});
    auto tokens = id.signIn("pat@example.org", kPassword).body["AuthenticationResult"];
    ASSERT_TRUE(id.check(tokens["AccessToken"]));
    ledgrove::svc::PageRequest byUser;
    byUser.keyEquals = {{"userId", sub}};
    const json row = id.core.store.list(members, "tenant-a", byUser).rows.at(0);
    if (removeRow)
      id.core.store.remove(members, "tenant-a", row["id"], nullptr);
    else
      id.core.store.update(members, "tenant-a", {{"id", row["id"]}, {"status", "deactivated"}}, nullptr);
    // The clock has not moved and the token is unchanged, so the refusal shows that membership is
    // looked up at the check and not taken from the token's claims.
    EXPECT_FALSE(id.check(tokens["AccessToken"])) << removeRow;
    EXPECT_EQ(id.call("GetTokensFromRefreshToken", {{"RefreshToken", tokens["RefreshToken"]}}).body["message"],
              "User is disabled.");
    // Even the right password gets the disabled message, so all three ways in are closed.
    EXPECT_EQ(id.signIn("pat@example.org", kPassword).body["message"], "User is disabled.");
  }
}

TEST(IdentityPasswords, CountsCharactersAndRefusesTheFirstGuesses) {
  // Pairs of a password and a piece of the expected complaint, where an empty piece means the
  // password is accepted. "\xc3\xa9" is one accented letter in two bytes: six of them are twelve
  // bytes but only six characters, and twelve of them are long enough yet still one character
  // repeated.
  const std::pair<const char*, const char*> cases[] = {
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "not long enough"},  // twelve bytes, six characters
      {"aaaaaaaaaaaaaaaa", "one character repeated"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "one character repeated"},
      {"Password1234", "too common"},
      {"QWERTY123456", "too common"},
      {"\xc3\xa9t\xc3\xa9 au bord de l'eau", ""},
      {kPassword, ""},
  };
  for (const auto& [password, problem] : cases) {
    const std::string got = ledgrove::svc::passwordProblem(password);
    // An accepted password must give an empty answer. For the others a search is enough, since the
    // full message may say more than the piece in the table.
    if (*problem == 0)
      EXPECT_EQ(got, "") << password;
    else
      EXPECT_NE(got.find(problem), std::string::npos) << password << ": " << got;
  }
}

TEST(IdentityLimits, FailuresPerLoginAndPerAddress) {
  Identity id;
  id.addUser("pat@example.org", kPassword, {"rao"});
  id.addUser("sam@example.org", kPassword, {"rao"});
  // Five failures from five different addresses, so that only the count kept for the login can
  // reach its limit.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(id.signIn("pat@example.org", "wrong password!!", "10.0.0." + std::to_string(i)).body["message"],
              "Incorrect username or password.");
  // now even the right password is turned away, from any address, and for an unknown login alike
  auto locked = id.signIn("pat@example.org", kPassword, "10.9.9.9");
  // The error type is that of a wrong password; only the message tells that the login is locked.
  EXPECT_EQ(locked.body["__type"], "NotAuthorizedException");
  EXPECT_EQ(locked.body["message"], "Password attempts exceeded. Try again in 15 minutes.");
  EXPECT_EQ(id.signIn("sam@example.org", kPassword).status, 200u);
  // The lock ends at exactly 15 minutes.
  id.clock += 15 * 60;
  EXPECT_EQ(id.signIn("pat@example.org", kPassword).status, 200u);

  // Twenty logins fail once each from one address: no login comes near five, but the address
  // reaches its own limit. A login with a clean record is then refused there and let in from the
  // next address.
  for (int i = 0; i < 20; ++i) id.signIn("user" + std::to_string(i) + "@example.org", "whatever password", "10.1.1.1");
  EXPECT_EQ(id.signIn("sam@example.org", kPassword, "10.1.1.1").body["message"],
            "Password attempts exceeded. Try again in 15 minutes.");
  EXPECT_EQ(id.signIn("sam@example.org", kPassword, "10.1.1.2").status, 200u);
}

// Sign-ins started and not finished are bounded per login, per address and in all; a
// flood of made-up names churns among itself and never pushes out a real user's sign-in.
TEST(IdentityLimits, PendingChallengesAreBoundedAndMadeUpNamesNeverCrowdOutRealOnes) {
  // The limits are set low so that a few loops can reach them: 3 sign-ins per login, 10 per
  // address, 30 in all.
  Identity id({.perLogin = 3, .perAddress = 10, .total = 30});
  id.addUser("pat@example.org", kPassword, {"rao"});
  // Kept open through the whole flood and answered only after it, to show that the challenge was
  // not pushed out.
  Client started;
  const auto patFirst = id.initiate(started, "pat@example.org");
  ASSERT_EQ(patFirst.status, 200u);
  // from the address every local client shares, and from many others: never refused, so
  // the answers do not tell made-up names from real ones
  for (int i = 0; i < 120; ++i) {
    Client c;
    // Odd rounds put 60 attempts on the local address, six times the limit per address. Even
    // rounds spread the other 60 over 20 addresses, three each. Together that is four times the
    // total limit.
    const std::string remote = i % 2 ? "127.0.0.1" : "10.8.0." + std::to_string(i % 40);
    ASSERT_EQ(id.initiate(c, "made-up-" + std::to_string(i) + "@example.org", remote).status, 200u) << i;
  }
  EXPECT_EQ(id.answer(started, patFirst, kPassword).status, 200u);
  EXPECT_EQ(id.signIn("pat@example.org", kPassword).status, 200u);

  // one login keeps only its newest challenges, known or not alike
  Client clients[5];
  std::vector<IdentityReply> firsts;
  for (auto& c : clients) firsts.push_back(id.initiate(c, "pat@example.org"));
  // A dropped challenge reads like a wrong password, though the password is right.
  EXPECT_EQ(id.answer(clients[0], firsts[0], kPassword).body["message"], "Incorrect username or password.");
  EXPECT_EQ(id.answer(clients[4], firsts[4], kPassword).status, 200u);

  // an address full of real users' sign-ins takes no more until they finish or lapse
  for (const char* who : {"sam@example.org", "lee@example.org", "kim@example.org", "ray@example.org"})
    id.addUser(who, kPassword, {"rao"});
  std::vector<Client> held(10);
  const char* logins[] = {"sam@example.org", "lee@example.org", "kim@example.org", "ray@example.org"};
  // Ten starts over four logins come to 3, 3, 2 and 2, so no login goes over three, while the
  // address is filled to its limit of ten.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(id.initiate(held[i], logins[i % 4], "10.5.5.5").status, 200u) << i;
  // One real login and one unknown one, which must be refused in the same words.
  for (const char* login : {"pat@example.org", "nobody@example.org"}) {
    Client c;
    const auto refused = id.initiate(c, login, "10.5.5.5");
    EXPECT_EQ(refused.body["__type"], "LimitExceededException") << login;
    EXPECT_EQ(refused.body["message"], "Too many sign-ins in progress. Try again shortly.") << login;
  }
  // The same user gets in from the neighbouring address, so it is the address that is full and not
  // the login.
  EXPECT_EQ(id.signIn("pat@example.org", kPassword, "10.5.5.6").status, 200u);
  id.clock += 181;  // the held challenges lapse
  EXPECT_EQ(id.signIn("pat@example.org", kPassword, "10.5.5.5").status, 200u);
}

// Parallel claims for one login all arrive before any failure is counted: the check and
// the count must be one step, or each of them gets a guess past the limit.
TEST(IdentityLimits, ParallelWrongPasswordsGetNoMoreTriesThanTheLimit) {
  Identity id;
  id.addUser("pat@example.org", kPassword, {"rao"});
  // Four times the five tries allowed, so any failure counted too late would show up as an extra
  // try.
  constexpr int kAttempts = 20;
  std::vector<json> claims;
  for (int i = 0; i < kAttempts; ++i) {
    Client client;
    auto first =
        id.call("InitiateAuth", {{"AuthFlow", "USER_SRP_AUTH"},
                                 {"AuthParameters", {{"USERNAME", "pat@example.org"}, {"SRP_A", srp::toHex(client.A.get())}}}});
    ASSERT_EQ(first.status, 200u) << first.body.dump();
    const json& p = first.body["ChallengeParameters"];
    const std::string userId = p["USER_ID_FOR_SRP"], block = p["SECRET_BLOCK"], ts = timestampAt(id.clock);
    // All challenges are fetched and all signatures computed before the threads start, which
    // leaves each thread nothing but the one call that has to collide with the others.
    const std::string k = client.key(userId, "wrong password " + std::to_string(i), p["SALT"], p["SRP_B"]);
    claims.push_back(
        {{"ChallengeName", "PASSWORD_VERIFIER"},
         {"ChallengeResponses",
          {{"USERNAME", userId},
           {"PASSWORD_CLAIM_SECRET_BLOCK", block},
           {"TIMESTAMP", ts},
           {"PASSWORD_CLAIM_SIGNATURE", srp::claimSignature(k, srp::poolName(kPool), userId, *base64urlDecode(block), ts)}}}});
  }
  // Holds every thread until the last has arrived, so that the calls start as close together as
  // possible.
  std::latch go(kAttempts);
  std::vector<std::string> messages(kAttempts);
  {
    // The inner block ends the threads' lifetime: a jthread joins when destroyed, so all messages
    // are written before they are counted.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kAttempts; ++i)
      threads.emplace_back([&, i] {
        go.arrive_and_wait();
        // Each thread writes only its own element, so no lock is needed. Each also has its own
        // address, which keeps the limit per address out of the result.
        messages[i] = id.call("RespondToAuthChallenge", claims[i], "10.2.0." + std::to_string(i)).body.value("message", "");
      });
  }
  const auto tried = std::count(messages.begin(), messages.end(), "Incorrect username or password.");
  const auto locked = std::count(messages.begin(), messages.end(), "Password attempts exceeded. Try again in 15 minutes.");
  // Exactly five, not at most five: the limit must neither let more guesses through nor lose any.
  // The other 15 calls must all have met the lock.
  EXPECT_EQ(tried, 5);
  EXPECT_EQ(locked, kAttempts - 5);
  // the login stays locked afterwards, even for the right password
  EXPECT_EQ(id.signIn("pat@example.org", kPassword, "10.9.9.9").body["message"],
            "Password attempts exceeded. Try again in 15 minutes.");
}

// The same for second-factor codes, at sign-in and at enrolment: a six-digit code guessed
// twenty at a time must still get only the allowed number of tries.
TEST(IdentityLimits, ParallelWrongCodesGetNoMoreTriesThanTheLimit) {
  constexpr int kAttempts = 20;
  // Runs `attempt` in twenty threads released together and returns what each one answered. The
  // callable is entered by all of them at once, so it may only read what it captures.
  auto inParallel = [](const std::function<std::string(int)>& attempt) {
    std::latch go(kAttempts);
    std::vector<std::string> messages(kAttempts);
    {
      std::vector<std::jthread> threads;
      for (int i = 0; i < kAttempts; ++i)
        threads.emplace_back([&, i] {
          go.arrive_and_wait();
          messages[i] = attempt(i);
        });
    }
    return messages;
  };
  const std::string locked = "Too many wrong codes. Try again in 15 minutes.";

  Identity id;
  id.addUser("pat@example.org", kPassword, {"rao"});
  const std::string token = id.signIn("pat@example.org", kPassword).body["AuthenticationResult"]["AccessToken"];
  // Starts the enrolment and decodes the base32 secret the reply shows, from which the test can
  // compute codes as an authenticator app would.
  auto secret = [&] {
    return *totp::base32Decode(id.call("AssociateSoftwareToken", {{"AccessToken", token}}).body["SecretCode"].get<std::string>());
  };
  const std::string first = secret();
  // The right code is needed to be sure of a wrong one: 000000 is used unless it happens to be
  // right.
  const std::string right = totp::codeAt(first, totp::stepAt(id.clock));
  const std::string wrong = right == "000000" ? "111111" : "000000";

  // All calls are alike, with the same token and the same wrong code, so the index is ignored.
  auto enrolling = inParallel([&](int) {
    return id.call("VerifySoftwareToken", {{"AccessToken", token}, {"UserCode", wrong}}).body.value("message", "");
  });
  EXPECT_EQ(std::count(enrolling.begin(), enrolling.end(), "Code mismatch and fail enable Software Token MFA"), 5);
  EXPECT_EQ(std::count(enrolling.begin(), enrolling.end(), locked), kAttempts - 5);

  // Waits out the lock. The access token is then 900 seconds old and still valid.
  id.clock += 15 * 60;
  // Computed again because codes change with the time; the one from before the wait is out of
  // date.
  const std::string code = totp::codeAt(first, totp::stepAt(id.clock));
  ASSERT_EQ(id.call("VerifySoftwareToken", {{"AccessToken", token}, {"UserCode", code}}).body["Status"], "SUCCESS");
  // The code proves that the app works, and this call switches the second factor on. Both come
  // before the sign-in that has to ask for a code.
  ASSERT_EQ(id.call("SetUserMFAPreference", {{"AccessToken", token}, {"SoftwareTokenMfaSettings", {{"Enabled", true}}}}).status,
            200u);

  // Moves the clock on, so that the sign-in takes place at a later code than the one enrolment
  // used.
  id.clock += 60;
  auto challenge = id.signIn("pat@example.org", kPassword);
  ASSERT_EQ(challenge.body["ChallengeName"], "SOFTWARE_TOKEN_MFA") << challenge.body.dump();
  const std::string session = challenge.body["Session"], userId = challenge.body["ChallengeParameters"]["USER_ID_FOR_SRP"];
  const std::string miss = totp::codeAt(first, totp::stepAt(id.clock)) == "000000" ? "111111" : "000000";
  // All twenty share one session, so a wrong code must not spend it at once: five of them are
  // judged before the lock. The addresses differ, so the limit met is not one per address.
  auto signingIn = inParallel([&](int i) {
    return id
        .call("RespondToAuthChallenge",
              {{"ChallengeName", "SOFTWARE_TOKEN_MFA"},
               {"Session", session},
               {"ChallengeResponses", {{"USERNAME", userId}, {"SOFTWARE_TOKEN_MFA_CODE", miss}}}},
              "10.3.0." + std::to_string(i))
        .body.value("message", "");
  });
  EXPECT_EQ(std::count(signingIn.begin(), signingIn.end(), "Invalid code or auth state for the user."), 5);
  EXPECT_EQ(std::count(signingIn.begin(), signingIn.end(), locked), kAttempts - 5);
}

// Each case is turned down with an error type a client can act on: an operation known but not
// offered, one not known at all, a body that is not an object, and a token that is not one.
TEST(IdentityApiShape, RefusesWhatItDoesNotServe) {
  Identity id;
  auto forgot = id.call("ForgotPassword", {{"Username", "pat@example.org"}});
  EXPECT_EQ(forgot.body["__type"], "NotAuthorizedException");
  EXPECT_EQ(forgot.body["message"], "Password resets are done by your agency's administrator.");
  EXPECT_EQ(id.call("SignUp", {{"Username", "x"}}).body["__type"], "UnknownOperationException");
  EXPECT_EQ(id.api.call("GetUser", json::array(), "127.0.0.1").body["__type"], "SerializationException");
  EXPECT_EQ(id.call("GetUser", {{"AccessToken", "a.b.c"}}).body["message"], "Invalid Access Token");
}

TEST(IdentityOperator, UsersAndTheDemoAgency) {
  Identity id;
  struct Bad {
    const char* why;
    NewUser user;
  };
  // Each row breaks a single rule and is otherwise valid, so the exception can be put down to the
  // reason beside it.
  const Bad bad[] = {
      {"unknown role", {"tenant-a", "a@example.org", {"admin"}, {}, kPassword, false}},
      {"no such tenant", {"tenant-z", "a@example.org", {"rao"}, {}, kPassword, false}},
      {"short password", {"tenant-a", "a@example.org", {"rao"}, {}, "short", false}},
      {"not an e-mail", {"tenant-a", "a-example.org", {"rao"}, {}, kPassword, false}},
      {"unknown department", {"tenant-a", "a@example.org", {"rao"}, {"police"}, kPassword, false}},
  };
  // Calls the free function and not the fixture's helper, which always uses tenant-a and could not
  // try an unknown one.
  for (const auto& b : bad) EXPECT_THROW(addUser(id.core.store, id.api.store(), kPool, b.user), std::invalid_argument) << b.why;
  id.addUser("a@example.org", kPassword, {"rao"});
  // Addresses that differ only in capitals are the same user.
  EXPECT_THROW(id.addUser("A@example.org", kPassword, {"rao"}), std::invalid_argument);
  EXPECT_THROW(addTenant(id.core.store, "tenant-a", "again"), std::invalid_argument);

  // Without a given password the seeding makes its own and returns them with the accounts, which
  // is how the test can sign in further down.
  auto seeded = seedDemo(id.core.store, id.api.store(), kPool, std::nullopt);
  ASSERT_TRUE(seeded);
  ASSERT_EQ(seeded->size(), knownRoles().size());
  // A second seeding returns nothing, even when it is given a password to use.
  EXPECT_FALSE(seedDemo(id.core.store, id.api.store(), kPool, std::string("another shared password")));
  auto responder = id.api.store().userByEmail("dept-responder@demo.example");
  ASSERT_TRUE(responder);
  EXPECT_EQ(responder->tenantId, "demo");
  // The scope holds the department's row id, not its slug, so the row is fetched to see which
  // department it is.
  ASSERT_EQ(responder->deptScope.size(), 1u);
  auto dept = id.core.store.get(id.core.m("Department"), "demo", responder->deptScope[0]);
  ASSERT_TRUE(dept);
  EXPECT_EQ((*dept)["slug"], "police");
  // The iterator is dereferenced unchecked, which relies on the seeding having made an account for
  // this role.
  const auto& admin =
      *std::find_if(seeded->begin(), seeded->end(), [](auto& a) { return a.email == "tenant-admin@demo.example"; });
  EXPECT_GE(admin.password.size(), kMinPasswordLength);
  auto reply = id.signIn(admin.email, admin.password);
  ASSERT_EQ(reply.status, 200u) << reply.body.dump();
  EXPECT_EQ(claimsOf(reply.body["AuthenticationResult"]["AccessToken"])["custom:roles"], "tenant-admin");
}

// A newcomer's first desk: a letterhead to sign under, names to sign with, and one request
// at each stage, every one with the clock the service computes for it.
TEST(SeedDemo, GivesTheDemoAgencyALetterheadAndRequestsAtEachStage) {
  Identity id;
  ASSERT_TRUE(seedDemo(id.core.store, id.api.store(), kPool, std::nullopt));
  // The requests build on the demo agency and its accounts, so seedDemo() has to run first.
  seedDemoRequests(id.core.dir.path(), id.core.pool, id.core.store, id.api.store());

  const auto tenant = id.core.store.get(id.core.m("Tenant"), "demo", "demo");
  ASSERT_TRUE(tenant);
  const json letterhead = json::parse(tenant->value("letterheadJson", "{}"));
  EXPECT_EQ(letterhead.value("agencyName", ""), "Village of Demo");
  EXPECT_NE(letterhead.value("address", ""), "");
  // The name in the footer is also the display name of the records officer's account checked
  // below, so letterhead and signer agree.
  EXPECT_NE(letterhead.value("footer", "").find("Dana Whitfield"), std::string::npos);
  std::map<std::string, std::string> names;
  for (const auto& m : id.core.store.list(id.core.m("Membership"), "demo", {}).rows)
    names[m.value("email", "")] = m.value("displayName", "");
  EXPECT_EQ(names["rao@demo.example"], "Dana Whitfield");

  // Real time, not the fixture's clock: seedDemoRequests() is not given that clock, so its dates
  // are compared with today's.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // Room for ten characters of a date such as 2025-06-15 and the closing zero.
  char today[11];
  std::strftime(today, sizeof today, "%F", &utc);
  // A multiset, because two of the requests share the status "responded" and both must be counted.
  std::multiset<std::string> statuses;
  int appealed = 0;
  for (const auto& r : id.core.store.list(id.core.m("Request"), "demo", {}).rows) {
    statuses.insert(r.value("status", ""));
    appealed += r.value("appealed", false) ? 1 : 0;
    EXPECT_NE(r.value("requesterId", ""), "") << r.value("displayId", "");  // each has a requester profile
    // Computes the clock afresh from the stored arrival and events. If the seeding had written due
    // dates of its own, they would differ from this result.
    const json computed =
        computeRequestClock(*tenant, r.value("arrivalAt", ""), json::parse(r.value("clockEventsJson", "[]")), 0);
    EXPECT_EQ(r.value("initialResponseDue", ""), computed["initialResponseDue"]["date"]) << r.value("displayId", "");
    // Compared as parsed JSON, so spacing or key order in the stored text makes no difference.
    EXPECT_EQ(json::parse(r.value("clockStateJson", "{}")), computed) << r.value("displayId", "");
    // an answered request was answered in time: no deadline passed before its answer
    if (r.value("status", "") == "responded") {
      // (an open appeal's own denial-by-silence lies ahead)
      if (computed.contains("constructiveDenial")) {
        // Dates written as year, month and day sort as text in the order of time, so a string
        // comparison is enough.
        EXPECT_GT(computed["constructiveDenial"].value("date", ""), std::string(today)) << r.value("displayId", "");
      }
      // Written as "not true" so that a clock without this field passes as well.
      EXPECT_NE(computed.value("ceilingViolation", false), true) << r.value("displayId", "");
    }
  }
  // One request at each of three open stages and two answered ones, of which exactly one is under
  // appeal.
  EXPECT_EQ(statuses, (std::multiset<std::string>{"intake", "routed", "assembling", "responded", "responded"}));
  EXPECT_EQ(appealed, 1);
  EXPECT_EQ(id.core.store.list(id.core.m("Appeal"), "demo", {}).rows.size(), 1u);
  // No seeded letter may be left waiting for delivery.
  for (const auto& l : id.core.store.list(id.core.m("Letter"), "demo", {}).rows) EXPECT_EQ(l.value("deliveryState", ""), "sent");
}
