/*
 * Turns the credential on a request into a principal, and mints the tokens that this check reads.
 * chooseCredential picks the token or the API key; TokenVerifier tests a token's form, signature
 * and claims in that order and fills the principal only at the end. VerifiedCallers remembers
 * principals under a mutex, each with a change number and an expiry, so a repeated token can skip
 * the full check until either no longer fits.
 */
#include "auth/token.h"

#include "core/bounded_json.h"
#include "core/util.h"

namespace ledgrove::svc {

using nlohmann::json;

void TokenVerifier::addKey(const RsaKey& publicKey) {
  // Going through the public PEM drops any private half from the stored copy. Adding the same key
  // again replaces its entry, since the kid is the index.
  keys_[publicKey.kid()] = std::make_shared<RsaKey>(RsaKey::fromPublicPem(publicKey.publicPem()));
}

namespace {

// set only by the test-only mint command; a token of the identity service never carries it
constexpr const char* kTestTokenClaim = "ledgrove:test-token";

std::vector<std::string> listClaim(const json& claims, const char* name) {
  std::vector<std::string> out;
  auto it = claims.find(name);
  if (it == claims.end()) return out;
  json v = *it;
  // custom attributes travel as text: a JSON list or a comma-separated list
  if (v.is_string()) {
    // This reference points into v, so it must not be read once v has been replaced by the parsed
    // list.
    const std::string& s = v.get_ref<const std::string&>();
    json parsed = parseCallerJson(s);
    if (parsed.is_array()) {
      v = parsed;
    } else {
      std::size_t start = 0;
      // Blanks around items and empty items are dropped: "a, b,," gives "a" and "b". The loop runs
      // once more when start equals the size, which reads the empty piece after a final comma and
      // ends the loop.
      while (start <= s.size()) {
        std::size_t end = s.find(',', start);
        if (end == std::string::npos) end = s.size();
        std::string item = s.substr(start, end - start);
        auto a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
        if (a != std::string::npos) out.push_back(item.substr(a, b - a + 1));
        start = end + 1;
      }
      return out;
    }
  }
  if (v.is_array())
    for (const auto& i : v)
      if (i.is_string()) out.push_back(i.get<std::string>());
  return out;
}

}  // namespace

TokenCheck TokenVerifier::verify(const std::string& token, const TokenExpectations& expect) const {
  TokenCheck out;
  auto refuse = [&](std::string why) {
    out.error = std::move(why);
    return out;
  };
  const auto d1 = token.find('.');
  // Exactly two dots are required, for header, payload and signature; a missing first dot carries
  // through as npos and is refused below.
  const auto d2 = d1 == std::string::npos ? d1 : token.find('.', d1 + 1);
  if (d2 == std::string::npos || token.find('.', d2 + 1) != std::string::npos)
    return refuse("Valid authorization header not provided.");
  auto header = base64urlDecode(std::string_view(token).substr(0, d1));
  auto payload = base64urlDecode(std::string_view(token).substr(d1 + 1, d2 - d1 - 1));
  auto signature = base64urlDecode(std::string_view(token).substr(d2 + 1));
  if (!header || !payload || !signature) return refuse("Valid authorization header not provided.");
  json h = parseCallerJson(*header);
  json c = parseCallerJson(*payload);
  if (!h.is_object() || !c.is_object()) return refuse("Valid authorization header not provided.");
  // only RS256 with a known key: "none" and HMAC algorithms are refused outright
  if (h.value("alg", "") != "RS256" || !h.contains("kid") || !h["kid"].is_string())
    return refuse("Valid authorization header not provided.");
  auto key = keys_.find(h["kid"].get<std::string>());
  if (key == keys_.end()) return refuse("Valid authorization header not provided.");
  // The signature covers the encoded text as received, up to the second dot, so the parsed JSON is
  // not written out again for it. No claim is judged until this holds.
  if (!rs256Verify(*key->second, token.substr(0, d2), *signature)) return refuse("Valid authorization header not provided.");
  if (!c.contains("exp") || !c["exp"].is_number()) return refuse("Valid authorization header not provided.");
  // A token ends at the very second of exp, without leeway. The expired flag lets the caller tell
  // this refusal from the others.
  if (c["exp"].get<double>() <= double(expect.now)) {
    out.expired = true;
    return refuse("Token has expired.");
  }
  // A start time may lie up to 60 seconds ahead, to allow for clocks that differ: at 1000, an nbf
  // of 1060 passes and 1061 is refused.
  if (c.contains("nbf") && c["nbf"].is_number() && c["nbf"].get<double>() > double(expect.now + 60))
    return refuse("Token is not valid yet.");
  // An ID token from mintAccessToken stops here, as its token_use is "id"; it also carries aud in
  // place of client_id.
  if (c.value("token_use", "") != "access") return refuse("Token use is not access.");
  if (c.value("iss", "") != expect.issuer) return refuse("Token issuer is not trusted.");
  if (c.value("client_id", "") != expect.clientId) return refuse("Token client is not trusted.");
  const std::string tenant = c.value("custom:tenantId", "");
  if (tenant.empty() || !c.contains("sub") || !c["sub"].is_string()) return refuse("Token carries no tenant.");
  Principal p;
  p.kind = Principal::Kind::User;
  p.sub = c["sub"].get<std::string>();
  p.username = c.value("username", p.sub);
  p.tenantId = tenant;
  // Groups and custom roles merge into one set, so a role named in both counts once.
  for (auto& g : listClaim(c, "cognito:groups")) p.roles.insert(g);
  for (auto& r : listClaim(c, "custom:roles")) p.roles.insert(r);
  p.deptScope = listClaim(c, "custom:deptScope");
  if (auto j = c.find("origin_jti"); j != c.end() && j->is_string()) p.sessionId = j->get<std::string>();
  // Minting writes this claim as the text "true"; a JSON boolean is understood as well.
  if (auto m = c.find("custom:mfaPending"); m != c.end()) p.mfaPending = *m == "true" || *m == true;
  p.testToken = c.value(kTestTokenClaim, false) == true;
  // A fraction is cut off, so a remembered principal lapses no later than its token.
  p.expiresAt = std::int64_t(c["exp"].get<double>());
  out.principal = std::move(p);
  return out;
}

// Writes the comma form that listClaim splits again, so an item must not contain a comma or it
// comes back as two. An empty list gives empty text, which reads back as no items.
std::string joinClaimList(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ",") + i;
  return out;
}

// Gaps in the request are filled in: an empty username becomes the subject, an empty session gets
// a fresh UUID, and a zero authTime becomes the time of issue.
std::string mintAccessToken(const RsaKey& key, const MintRequest& req) {
  json header = {{"kid", key.kid()}, {"alg", "RS256"}, {"typ", "JWT"}};
  std::int64_t iat = req.issuedAt;
  const bool idToken = req.tokenUse == "id";
  const std::string username = req.username.empty() ? req.sub : req.username;
  json claims = {{"sub", req.sub},
                 {"iss", req.issuer},
                 {"origin_jti", req.sessionId.empty() ? uuidV4() : req.sessionId},
                 {"jti", uuidV4()},
                 {"token_use", req.tokenUse},
                 {"auth_time", req.authTime ? req.authTime : iat},
                 {"iat", iat},
                 {"exp", iat + req.lifetimeSeconds},
                 {"custom:tenantId", req.tenantId}};
  if (idToken) {
    claims["aud"] = req.clientId;
    claims["cognito:username"] = username;
    if (!req.email.empty()) {
      claims["email"] = req.email;
      claims["email_verified"] = true;
    }
  } else {
    claims["client_id"] = req.clientId;
    claims["scope"] = "aws.cognito.signin.user.admin";
    claims["username"] = username;
  }
  if (!req.groups.empty()) claims["cognito:groups"] = req.groups;
  claims["custom:roles"] = joinClaimList(req.roles);
  claims["custom:deptScope"] = joinClaimList(req.deptScope);
  if (req.mfaPending) claims["custom:mfaPending"] = "true";
  if (req.testToken) claims[kTestTokenClaim] = true;
  // The signature is made over the encoded header and payload with their dot, the same span verify
  // cuts from the token.
  std::string signingInput = base64urlEncode(header.dump()) + "." + base64urlEncode(claims.dump());
  return signingInput + "." + base64urlEncode(rs256Sign(key, signingInput));
}

// The authorization value takes precedence: once it is present its result is final, and a refused
// token does not fall back to the API key.
TokenCheck chooseCredential(const std::string& authorization, const std::string& apiKey, const std::string& expectedApiKey,
                            const std::function<TokenCheck(const std::string& token)>& verifyToken) {
  TokenCheck out;
  if (!authorization.empty()) {
    // The prefix of seven characters is optional and matched by case, so a bare token is passed on
    // unchanged.
    out = verifyToken(authorization.rfind("Bearer ", 0) == 0 ? authorization.substr(7) : authorization);
    if (out.principal && !out.principal->isUser()) out.principal.reset();
    return out;
  }
  if (!apiKey.empty()) {
    if (constantTimeEqual(apiKey, expectedApiKey)) {
      Principal p;
      p.kind = Principal::Kind::ApiKey;
      out.principal = p;
    } else {
      out.error = "You are not authorized to make this call.";
    }
    return out;
  }
  out.error = "Valid authorization header not provided.";
  return out;
}

// Issuer and client are part of the key because a token accepted under one expectation says
// nothing about another. The line breaks keep "ab" with "c" apart from "a" with "bc".
std::string VerifiedCallers::keyOf(const std::string& token, const TokenExpectations& expect) {
  std::string material = expect.issuer;
  material += '\n';
  material += expect.clientId;
  material += '\n';
  material += token;
  return sha256(material);
}

// The hash is computed before the lock is taken, and the principal is returned as a copy, so
// nothing refers into the map after the lock is released.
std::optional<Principal> VerifiedCallers::find(const std::string& token, const TokenExpectations& expect, std::uint64_t changes) {
  const std::string key = keyOf(token, expect);
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  // an ended token or a changed account is checked in full again (and refused there)
  if (it->second.changes != changes || expect.now >= it->second.principal.expiresAt) {
    entries_.erase(it);
    return std::nullopt;
  }
  return it->second.principal;
}

// The caller must read changesBefore ahead of its full check. If an account changes during that
// check, the entry carries the old number and the next find discards it.
void VerifiedCallers::keep(const std::string& token, const TokenExpectations& expect, const Principal& p,
                           std::uint64_t changesBefore) {
  if (p.expiresAt <= expect.now) return;
  const std::string key = keyOf(token, expect);
  std::lock_guard lock(mutex_);
  // When full, outdated entries go first; if that frees nothing, the whole map is emptied. That
  // costs only repeated full checks and keeps the size within the capacity.
  if (entries_.size() >= capacity_) {
    std::erase_if(entries_,
                  [&](const auto& e) { return e.second.changes != changesBefore || e.second.principal.expiresAt <= expect.now; });
    if (entries_.size() >= capacity_) entries_.clear();
  }
  entries_.insert_or_assign(key, Entry{p, changesBefore});
}

// Outdated entries count too, until find or keep removes them.
std::size_t VerifiedCallers::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace ledgrove::svc
