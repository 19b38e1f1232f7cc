/*
 * Checks the two kinds of signed text the service hands out: access tokens and paging tokens.
 * Access tokens start from one good set of claims and one shared RSA key; each refusal case then
 * changes a single thing and names the exact error expected from the verifier. Paging tokens are
 * issued for a cursor, tenant and query, and must open only with the same tenant, query and key.
 */
#include <gtest/gtest.h>

#include "auth/token.h"
#include "core/util.h"
#include "store/paging.h"

using namespace ledgrove::svc;
using nlohmann::json;

namespace {

// Generated once on first use and then shared, so what one helper signs another's verifier
// accepts; a new key per call would make every token fail.
const RsaKey& signingKey() {
  static const RsaKey k = RsaKey::generate();
  return k;
}

// Claims that pass every check, so a case that alters one of them knows what caused the refusal.
// Issuer and client must stay equal to those in expectations().
MintRequest baseClaims() {
  MintRequest m;
  m.issuer = "urn:ledgrove:local-identity:pool";
  m.clientId = "client-1";
  m.sub = "alice";
  m.tenantId = "tA";
  m.groups = {"rao"};
  m.roles = {"reviewer"};
  m.issuedAt = unixNow();
  return m;
}

TokenExpectations expectations() { return {"urn:ledgrove:local-identity:pool", "client-1", unixNow()}; }

TokenVerifier verifier() {
  TokenVerifier v;
  v.addKey(signingKey());
  return v;
}

// Signs any header and payload with a real key, for tokens that are correctly signed but have
// contents mintAccessToken would not produce.
std::string resign(const std::string& headerJson, const std::string& payloadJson, const RsaKey& key) {
  std::string input = base64urlEncode(headerJson) + "." + base64urlEncode(payloadJson);
  return input + "." + base64urlEncode(rs256Sign(key, input));
}

// Takes what lies between the first and last dot, so it expects a three-part token; the decoded
// result is used unchecked.
std::string payloadOf(const std::string& token) {
  auto a = token.find('.'), b = token.rfind('.');
  return *base64urlDecode(token.substr(a + 1, b - a - 1));
}

}  // namespace

TEST(AccessToken, ValidTokenGivesTenantAndRoles) {
  auto check = verifier().verify(mintAccessToken(signingKey(), baseClaims()), expectations());
  ASSERT_TRUE(check.principal) << check.error;
  EXPECT_EQ(check.principal->tenantId, "tA");
  EXPECT_EQ(check.principal->sub, "alice");
  // rao was given as a group and reviewer as a role; hasRole answers for both.
  EXPECT_TRUE(check.principal->hasRole("rao"));
  EXPECT_TRUE(check.principal->hasRole("reviewer"));
}

struct Refusal {
  const char* name;
  // A function rather than a finished string, so the token is minted when its case runs and
  // issuedAt is current.
  std::function<std::string()> token;
  const char* error;
};

class AccessTokenRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(AccessTokenRefusals, Refuses) {
  auto check = verifier().verify(GetParam().token(), expectations());
  EXPECT_FALSE(check.principal);
  EXPECT_EQ(check.error, GetParam().error);
}

// Wrong claims under a good signature get a message of their own, while a bad signature, algorithm
// or shape gets one general message. A missing exp falls in the general group even though that
// token is correctly signed.
INSTANTIATE_TEST_SUITE_P(
    Forged, AccessTokenRefusals,
    ::testing::Values(Refusal{"expired",
                              [] {
                                auto m = baseClaims();
                                // Expiry follows from the issue time, so moving that back two
                                // hours puts the token past its lifetime.
                                m.issuedAt -= 7200;
                                return mintAccessToken(signingKey(), m);
                              },
                              "Token has expired."},
                      Refusal{"id_token",
                              [] {
                                auto m = baseClaims();
                                m.tokenUse = "id";
                                return mintAccessToken(signingKey(), m);
                              },
                              "Token use is not access."},
                      Refusal{"other_client",
                              [] {
                                auto m = baseClaims();
                                m.clientId = "evil";
                                return mintAccessToken(signingKey(), m);
                              },
                              "Token client is not trusted."},
                      Refusal{"other_issuer",
                              [] {
                                auto m = baseClaims();
                                m.issuer = "urn:x";
                                return mintAccessToken(signingKey(), m);
                              },
                              "Token issuer is not trusted."},
                      Refusal{"no_tenant",
                              [] {
                                auto m = baseClaims();
                                m.tenantId = "";
                                return mintAccessToken(signingKey(), m);
                              },
                              "Token carries no tenant."},
                      Refusal{"unknown_key",
                              [] {
                                // A valid RSA key that was never added to the verifier.
                                static const RsaKey other = RsaKey::generate();
                                return mintAccessToken(other, baseClaims());
                              },
                              "Valid authorization header not provided."},
                      Refusal{"tenant_swapped_in_payload",
                              [] {
                                std::string t = mintAccessToken(signingKey(), baseClaims());
                                json p = json::parse(payloadOf(t));
                                p["custom:tenantId"] = "tB";
                                auto a = t.find('.'), b = t.rfind('.');
                                // Only the payload is replaced: the header and its dot come first,
                                // and substr(b) brings the last dot and the old signature.
                                return t.substr(0, a + 1) + base64urlEncode(p.dump()) + t.substr(b);
                              },
                              "Valid authorization header not provided."},
                      Refusal{"alg_none",
                              [] {
                                std::string t = mintAccessToken(signingKey(), baseClaims());
                                // Names the real key id and ends with an empty signature, so a
                                // verifier that honoured "none" would accept it.
                                return base64urlEncode(R"({"alg":"none","kid":")" + signingKey().kid() + "\"}") + "." +
                                       base64urlEncode(payloadOf(t)) + ".";
                              },
                              "Valid authorization header not provided."},
                      Refusal{"hs256_with_public_key",
                              [] {
                                std::string t = mintAccessToken(signingKey(), baseClaims());
                                std::string input = base64urlEncode(R"({"alg":"HS256","kid":")" + signingKey().kid() + "\"}") +
                                                    "." + base64urlEncode(payloadOf(t));
                                // The HMAC secret is the public key's text. A verifier that let
                                // the header choose the algorithm would compute the same value
                                // from the key it holds and accept the token.
                                return input + "." + base64urlEncode(hmacSha256(signingKey().publicPem(), input));
                              },
                              "Valid authorization header not provided."},
                      Refusal{"signed_but_no_exp",
                              [] {
                                json p = json::parse(payloadOf(mintAccessToken(signingKey(), baseClaims())));
                                p.erase("exp");
                                // Signed again with the right key after exp is removed, so the
                                // absent claim is the only thing wrong.
                                return resign(R"({"alg":"RS256","kid":")" + signingKey().kid() + "\"}", p.dump(), signingKey());
                              },
                              "Valid authorization header not provided."},
                      Refusal{"garbage", [] { return std::string("not.a.token"); }, "Valid authorization header not provided."},
                      Refusal{"four_parts", [] { return mintAccessToken(signingKey(), baseClaims()) + ".x"; },
                              "Valid authorization header not provided."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PagingToken, BoundToTenantAndQueryAndTamperEvident) {
  PagingTokens tokens("k-0123456789abcdef0123456789abcdef");
  Cursor c;
  c.seq = 42;
  c.sortValue = "2025-01-01";
  // The tenant and the query text are not just stored beside the cursor: opening must be given the
  // same two again.
  std::string t = tokens.issue(c, "tA", "listEvents|{}");
  auto back = tokens.open(t, "tA", "listEvents|{}");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->seq, 42);
  EXPECT_EQ(back->sortValue, "2025-01-01");
  EXPECT_FALSE(tokens.open(t, "tB", "listEvents|{}"));
  // A changed filter changes the query text, so a position from one listing cannot be carried into
  // another.
  EXPECT_FALSE(tokens.open(t, "tA", "listEvents|{\"filter\":1}"));
  EXPECT_FALSE(PagingTokens("another-key-0123456789abcdef0123").open(t, "tA", "listEvents|{}"));
  // a changed position with the old signature
  auto dot = t.find('.');
  // The part before the dot is base64url JSON that anyone can decode; the signature after it is
  // what protects it.
  json p = json::parse(*base64urlDecode(t.substr(0, dot)));
  p["s"] = 1;
  // The new payload is joined to the old dot and signature, which no longer match it.
  EXPECT_FALSE(tokens.open(base64urlEncode(p.dump()) + t.substr(dot), "tA", "listEvents|{}"));
  EXPECT_FALSE(tokens.open("", "tA", "listEvents|{}"));
  // Malformed text must give an empty result like any other refusal; an exception would fail these
  // checks.
  EXPECT_FALSE(tokens.open("....", "tA", "listEvents|{}"));
}
