#include "identity/api.h"

#include <cstdio>
#include <ctime>
#include <iostream>

#include "core/util.h"

namespace ledgrove::svc {

using nlohmann::json;

namespace {

constexpr std::int64_t kChallengeSeconds = 180;
constexpr std::size_t kMaxPending = 10000;
const char* const kWrongLogin = "Incorrect username or password.";

IdentityReply fail(const std::string& type, const std::string& message) {
  IdentityReply r;
  r.status = 400;
  r.errorType = type;
  r.body = {{"__type", type}, {"message", message}};
  return r;
}

IdentityReply ok(json body) {
  IdentityReply r;
  r.body = std::move(body);
  return r;
}

// Not a throttling code: the client would retry those, and a retry cannot succeed.
IdentityReply lockedOut() {
  return fail("NotAuthorizedException", "Password attempts exceeded. Try again in 15 minutes.");
}

std::string text(const json& obj, const char* name) {
  if (!obj.is_object()) return {};
  auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const json& object(const json& obj, const char* name) {
  static const json empty = json::object();
  if (!obj.is_object()) return empty;
  auto it = obj.find(name);
  return it != obj.end() && it->is_object() ? *it : empty;
}

// The client's clock as it signed: "Tue Mar 4 09:05:07 UTC 2025".
std::optional<std::int64_t> parseTimestamp(const std::string& ts) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char wd[4] = {}, mon[4] = {};
  int day = 0, h = 0, m = 0, s = 0, year = 0, used = 0;
  if (ts.size() > 40 ||
      std::sscanf(ts.c_str(), "%3s %3s %d %d:%d:%d UTC %d%n", wd, mon, &day, &h, &m, &s, &year, &used) != 7 ||
      std::size_t(used) != ts.size())
    return std::nullopt;
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (std::string(mon) == kMonths[i]) month = i;
  if (month < 0 || day < 1 || day > 31 || h > 23 || m > 59 || s > 60 || year < 1970) return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  return std::int64_t(timegm(&tm));
}

std::string uuidFrom(const std::string& bytes) {
  std::string hex = hexEncode(bytes.substr(0, 16));
  hex[12] = '4';
  hex[16] = "89ab"[std::stoi(hex.substr(16, 1), nullptr, 16) & 3];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20, 12);
}

json attributes(const IdentityUser& u) {
  return json::array({{{"Name", "sub"}, {"Value", u.sub}},
                      {{"Name", "email"}, {"Value", u.email}},
                      {{"Name", "email_verified"}, {"Value", "true"}},
                      {{"Name", "custom:tenantId"}, {"Value", u.tenantId}},
                      {{"Name", "custom:roles"}, {"Value", joinClaimList(u.roles)}},
                      {{"Name", "custom:deptScope"}, {"Value", joinClaimList(u.deptScope)}}});
}

}  // namespace

std::string passwordProblem(const std::string& password) {
  if (password.size() < kMinPasswordLength)
    return "Password not long enough: use at least " + std::to_string(kMinPasswordLength) + " characters.";
  if (password.size() > 256) return "Password is too long.";
  if (!isValidUtf8(password)) return "Password is not valid text.";
  return {};
}

IdentityApi::IdentityApi(ConnectionPool& pool, IdentityConfig config, const RsaKey& signingKey)
    : store_(pool),
      config_(std::move(config)),
      key_(signingKey),
      poolName_(srp::poolName(config_.userPoolId)),
      byLogin_(config_.maxFailuresPerLogin, config_.failureWindow),
      byAddress_(config_.maxFailuresPerAddress, config_.failureWindow) {
  if (!config_.now) config_.now = unixNow;
  if (config_.fakeUserKey.size() < 16) throw std::invalid_argument("identity needs a key for unknown logins");
  verifier_.addKey(signingKey);
  store_.migrate();
}

bool IdentityApi::clientMatches(const json& body) const {
  return constantTimeEqual(text(body, "ClientId"), config_.clientId);
}

void IdentityApi::dropExpired(std::int64_t t) {
  for (auto it = pending_.begin(); it != pending_.end();) it = it->second.expires <= t ? pending_.erase(it) : std::next(it);
  for (auto it = newPassword_.begin(); it != newPassword_.end();)
    it = it->second.expires <= t ? newPassword_.erase(it) : std::next(it);
}

IdentityReply IdentityApi::call(const std::string& operation, const json& body, const std::string& remote) {
  if (!body.is_object()) return fail("SerializationException", "The request body must be a JSON object.");
  try {
    if (operation == "InitiateAuth") return initiateAuth(body, remote);
    if (operation == "RespondToAuthChallenge") return respondToChallenge(body, remote);
    if (operation == "GetTokensFromRefreshToken") {
      if (!clientMatches(body)) return fail("ResourceNotFoundException", "User pool client does not exist.");
      return refresh(text(body, "ClientId"), text(body, "RefreshToken"));
    }
    if (operation == "GetUser") return getUser(body);
    if (operation == "GlobalSignOut") return globalSignOut(body);
    if (operation == "RevokeToken") return revokeToken(body);
    // accounts are the agency's: nobody resets a password by e-mail here
    if (operation == "ForgotPassword" || operation == "ConfirmForgotPassword")
      return fail("NotAuthorizedException", "Password resets are done by your agency's administrator.");
    return fail("UnknownOperationException", "The identity service does not offer " + operation + ".");
  } catch (const std::exception& e) {
    std::cerr << "ledgrove-service: identity " << operation << " failed: " << e.what() << "\n";
    IdentityReply r = fail("InternalErrorException", "internal error");
    r.status = 500;
    return r;
  }
}

IdentityReply IdentityApi::initiateAuth(const json& body, const std::string& remote) {
  if (!clientMatches(body)) return fail("ResourceNotFoundException", "User pool client does not exist.");
  const std::string flow = text(body, "AuthFlow");
  const json& params = object(body, "AuthParameters");
  if (flow == "REFRESH_TOKEN_AUTH" || flow == "REFRESH_TOKEN")
    return refresh(config_.clientId, text(params, "REFRESH_TOKEN"));
  if (flow != "USER_SRP_AUTH")
    return fail("InvalidParameterException", "Only the USER_SRP_AUTH and REFRESH_TOKEN_AUTH flows are served.");
  const std::string username = text(params, "USERNAME"), aHex = text(params, "SRP_A");
  if (username.empty()) return fail("InvalidParameterException", "Missing required parameter USERNAME");
  if (!srp::fromHex(aHex)) return fail("InvalidParameterException", "Missing or invalid parameter SRP_A");
  const std::int64_t t = now();
  Pending p;
  p.loginKey = normalizeLogin(username);
  if (byLogin_.blocked(p.loginKey, t) || byAddress_.blocked(remote, t)) return lockedOut();
  p.aHex = aHex;
  std::string saltHex, verifierHex;
  if (auto user = store_.userByEmail(p.loginKey)) {
    p.sub = user->sub;
    p.userIdForSrp = user->sub;
    saltHex = user->saltHex;
    verifierHex = user->verifierHex;
  } else {
    // an unknown login gets a stable made-up user id, salt and verifier, and the same
    // arithmetic, so neither the answer nor its timing says that nobody is there
    p.userIdForSrp = uuidFrom(hmacSha256(config_.fakeUserKey, "user:" + p.loginKey));
    saltHex = srp::toHex(srp::fromHex(hexEncode(hmacSha256(config_.fakeUserKey, "salt:" + p.loginKey).substr(0, 16))).get());
    std::string v;
    for (int i = 0; v.size() < 384; ++i) v += hmacSha256(config_.fakeUserKey, "verifier:" + std::to_string(i) + ":" + p.loginKey);
    verifierHex = hexEncode(v.substr(0, 384));
  }
  p.exchange = std::make_shared<srp::ServerExchange>(verifierHex);
  const std::string blockBytes = randomBytes(64);
  const std::string blockText = base64urlEncode(blockBytes);
  p.secretBlock = blockBytes;
  p.expires = t + kChallengeSeconds;
  json challenge = {{"SALT", saltHex},
                    {"SRP_B", p.exchange->publicBHex()},
                    {"SECRET_BLOCK", blockText},
                    {"USER_ID_FOR_SRP", p.userIdForSrp},
                    {"USERNAME", p.userIdForSrp}};
  {
    std::lock_guard lock(mutex_);
    dropExpired(t);
    if (pending_.size() >= kMaxPending)
      return fail("LimitExceededException", "Too many sign-ins in progress. Try again shortly.");
    pending_.emplace(blockText, std::move(p));
  }
  return ok({{"ChallengeName", "PASSWORD_VERIFIER"}, {"ChallengeParameters", challenge}});
}

IdentityReply IdentityApi::respondToChallenge(const json& body, const std::string& remote) {
  if (!clientMatches(body)) return fail("ResourceNotFoundException", "User pool client does not exist.");
  const std::string name = text(body, "ChallengeName");
  if (name == "PASSWORD_VERIFIER") return passwordVerifier(body, remote);
  if (name == "NEW_PASSWORD_REQUIRED") return newPassword(body);
  return fail("InvalidParameterException", "The challenge " + name + " is not served.");
}

IdentityReply IdentityApi::passwordVerifier(const json& body, const std::string& remote) {
  const json& r = object(body, "ChallengeResponses");
  const std::string block = text(r, "PASSWORD_CLAIM_SECRET_BLOCK");
  const std::int64_t t = now();
  std::optional<Pending> p;
  {
    std::lock_guard lock(mutex_);
    // a challenge answers once: a replayed claim finds nothing
    if (auto it = pending_.find(block); it != pending_.end()) {
      if (it->second.expires > t) p = std::move(it->second);
      pending_.erase(it);
    }
  }
  if (!p) {
    byAddress_.fail(remote, t);
    return fail("NotAuthorizedException", kWrongLogin);
  }
  if (byLogin_.blocked(p->loginKey, t) || byAddress_.blocked(remote, t)) return lockedOut();
  const std::string timestamp = text(r, "TIMESTAMP");
  const std::string key = p->exchange->sessionKey(p->aHex);
  const std::string expected =
      key.empty() ? std::string() : srp::claimSignature(key, poolName_, p->userIdForSrp, p->secretBlock, timestamp);
  auto signedAt = parseTimestamp(timestamp);
  const bool fresh = signedAt && *signedAt > t - 300 && *signedAt < t + 300;
  const bool signatureOk = !expected.empty() && constantTimeEqual(expected, text(r, "PASSWORD_CLAIM_SIGNATURE"));
  std::optional<IdentityUser> user;
  if (!p->sub.empty() && signatureOk && fresh && text(r, "USERNAME") == p->userIdForSrp) user = store_.userBySub(p->sub);
  if (!user) {
    byLogin_.fail(p->loginKey, t);
    byAddress_.fail(remote, t);
    return fail("NotAuthorizedException", kWrongLogin);
  }
  byLogin_.clear(p->loginKey);
  if (user->mustChangePassword) {
    const std::string session = randomToken(48);
    {
      std::lock_guard lock(mutex_);
      newPassword_[session] = {user->sub, p->userIdForSrp, t + kChallengeSeconds};
    }
    json params = {{"USER_ID_FOR_SRP", p->userIdForSrp},
                   {"requiredAttributes", "[]"},
                   {"userAttributes", json({{"email", user->email}}).dump()}};
    return ok({{"ChallengeName", "NEW_PASSWORD_REQUIRED"}, {"Session", session}, {"ChallengeParameters", params}});
  }
  return startSession(*user);
}

IdentityReply IdentityApi::newPassword(const json& body) {
  const json& r = object(body, "ChallengeResponses");
  const std::string session = text(body, "Session"), password = text(r, "NEW_PASSWORD");
  const std::int64_t t = now();
  NewPasswordSession s;
  {
    std::lock_guard lock(mutex_);
    auto it = newPassword_.find(session);
    if (it == newPassword_.end() || it->second.expires <= t || text(r, "USERNAME") != it->second.userIdForSrp)
      return fail("NotAuthorizedException", "Invalid session for the user, session is expired.");
    s = it->second;
  }
  if (auto problem = passwordProblem(password); !problem.empty())
    return fail("InvalidPasswordException", "Password does not conform to policy: " + problem);
  {
    std::lock_guard lock(mutex_);
    if (newPassword_.erase(session) == 0)
      return fail("NotAuthorizedException", "Invalid session for the user, session is expired.");
  }
  auto v = srp::makeVerifier(poolName_, s.userIdForSrp, password);
  store_.setVerifier(s.sub, v.saltHex, v.verifierHex);
  auto user = store_.userBySub(s.sub);
  if (!user) return fail("NotAuthorizedException", kWrongLogin);
  return startSession(*user);
}

IdentityReply IdentityApi::startSession(const IdentityUser& user) {
  IdentitySession s;
  s.id = uuidV4();
  s.sub = user.sub;
  s.authTime = now();
  s.expiresAt = s.authTime + config_.refreshLifetime;
  const std::string refreshToken = randomToken(48);
  store_.openSession(s, hexEncode(sha256(refreshToken)));
  return issue(user, s, refreshToken);
}

IdentityReply IdentityApi::issue(const IdentityUser& user, const IdentitySession& s, const std::string& refreshToken) {
  MintRequest m;
  m.issuer = config_.issuer;
  m.clientId = config_.clientId;
  m.sub = user.sub;
  m.username = user.sub;
  m.tenantId = user.tenantId;
  m.roles = user.roles;
  m.deptScope = user.deptScope;
  m.issuedAt = now();
  m.authTime = s.authTime;
  m.lifetimeSeconds = config_.accessLifetime;
  m.sessionId = s.id;
  json result = {{"AccessToken", mintAccessToken(key_, m)}, {"ExpiresIn", config_.accessLifetime}, {"TokenType", "Bearer"}};
  m.tokenUse = "id";
  m.email = user.email;
  result["IdToken"] = mintAccessToken(key_, m);
  if (!refreshToken.empty()) result["RefreshToken"] = refreshToken;
  return ok({{"ChallengeParameters", json::object()}, {"AuthenticationResult", result}});
}

IdentityReply IdentityApi::refresh(const std::string& clientId, const std::string& refreshToken) {
  (void)clientId;
  if (refreshToken.empty()) return fail("InvalidParameterException", "Missing required parameter REFRESH_TOKEN");
  auto s = store_.sessionByRefreshHash(hexEncode(sha256(refreshToken)));
  if (!s || s->expiresAt <= now()) return fail("NotAuthorizedException", "Invalid Refresh Token");
  if (s->revoked) return fail("NotAuthorizedException", "Refresh Token has been revoked");
  auto user = store_.userBySub(s->sub);
  if (!user) return fail("NotAuthorizedException", "Invalid Refresh Token");
  // roles and scope are read again, so a change reaches the user at the next refresh
  return issue(*user, *s, {});
}

bool IdentityApi::accessTokenLive(const Principal& p) {
  if (!p.sessionId.empty())
    if (auto s = store_.session(p.sessionId)) return !s->revoked && s->sub == p.sub;
  // a token that names no session can only be a minted one for a made-up test user
  return !store_.userBySub(p.sub);
}

std::optional<IdentityUser> IdentityApi::userForAccessToken(const json& body, IdentityReply& refusal) {
  TokenCheck check = verifier_.verify(text(body, "AccessToken"), {config_.issuer, config_.clientId, now()});
  if (!check.principal) {
    refusal = fail("NotAuthorizedException", check.expired ? "Access Token has expired" : "Invalid Access Token");
    return std::nullopt;
  }
  if (!accessTokenLive(*check.principal)) {
    refusal = fail("NotAuthorizedException", "Access Token has been revoked");
    return std::nullopt;
  }
  auto user = store_.userBySub(check.principal->sub);
  if (!user) refusal = fail("NotAuthorizedException", "Invalid Access Token");
  return user;
}

IdentityReply IdentityApi::getUser(const json& body) {
  IdentityReply refusal;
  auto user = userForAccessToken(body, refusal);
  if (!user) return refusal;
  // second factors come with enrolment; until then nobody has one
  return ok({{"Username", user->sub}, {"UserAttributes", attributes(*user)}, {"UserMFASettingList", json::array()}});
}

IdentityReply IdentityApi::globalSignOut(const json& body) {
  IdentityReply refusal;
  auto user = userForAccessToken(body, refusal);
  if (!user) return refusal;
  store_.revokeAllSessions(user->sub, now());
  return ok(json::object());
}

IdentityReply IdentityApi::revokeToken(const json& body) {
  if (!clientMatches(body)) return fail("ResourceNotFoundException", "User pool client does not exist.");
  const std::string token = text(body, "Token");
  if (token.empty()) return fail("InvalidParameterException", "Missing required parameter Token");
  if (auto s = store_.sessionByRefreshHash(hexEncode(sha256(token)))) store_.revokeSession(s->id, now());
  // an unknown token is answered the same, so the call cannot probe for live ones
  return ok(json::object());
}

}  // namespace ledgrove::svc
