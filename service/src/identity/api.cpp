/*
 * Answers the identity operations of a user-pool style JSON protocol: SRP sign-in, authenticator
 * codes, token refresh and sign-out. A sign-in moves from initiateAuth to passwordVerifier, then
 * if needed through newPassword and softwareTokenChallenge, and ends in startSession and issue.
 * Steps in progress live in three in-memory maps guarded by mutex_; accounts, factors and sessions
 * live in the store. Failure counters per login, per address and per code user run alongside.
 * Access is judged against the stored session and Membership, so revoking either takes effect
 * before a token expires.
 */
#include "identity/api.h"

#include <cstdio>
#include <ctime>
#include <iostream>

#include "core/util.h"
#include "identity/common_passwords.h"
#include "identity/totp.h"
#include "model/introspection.h"

namespace ledgrove::svc {

using nlohmann::json;

namespace {

// Applies to each step separately: the password proof, the new password and the authenticator code
// each get 180 seconds from when they are asked for.
constexpr std::int64_t kChallengeSeconds = 180;
// Caps the sign-ins that wait for an authenticator code; the password step has its own limits in
// pendingLimits_.
constexpr std::size_t kMaxPending = 10000;
// How long an unconfirmed authenticator secret is handed out again instead of being replaced.
constexpr std::int64_t kPendingReuseSeconds = 600;
const char* const kWrongLogin = "Incorrect username or password.";
const char* const kSessionExpired = "Invalid session for the user, session is expired.";
const char* const kSoftwareToken = "SOFTWARE_TOKEN_MFA";

// Failures are status 400, with the type both in errorType and in the body. call() raises the
// status to 500 for exceptions.
IdentityReply identityFailure(const std::string& type, const std::string& message) {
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
  return identityFailure("NotAuthorizedException", "Password attempts exceeded. Try again in 15 minutes.");
}

IdentityReply codesLockedOut() {
  return identityFailure("NotAuthorizedException", "Too many wrong codes. Try again in 15 minutes.");
}

// Names the user a secret belongs to. Sealing and opening must pass the same text, so changing it
// would leave stored secrets unreadable.
std::string sealContext(const std::string& sub) { return "identity-totp:" + sub; }

// A missing field, a value that is no string and a parent that is no object all read as "", so
// callers have one case to test.
std::string bodyText(const json& obj, const char* name) {
  if (!obj.is_object()) return {};
  auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a reference into the body or to a shared empty object, so the body must outlive the
// result.
const json& object(const json& obj, const char* name) {
  static const json empty = json::object();
  if (!obj.is_object()) return empty;
  auto it = obj.find(name);
  return it != obj.end() && it->is_object() ? *it : empty;
}

// The client's clock as it signed: "Tue Mar 4 09:05:07 UTC 2025".
std::optional<std::int64_t> parseTimestamp(const std::string& ts) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char wd[4] = {}, mon[4] = {};
  int day = 0, h = 0, m = 0, s = 0, year = 0, used = 0;
  // %n does not count as a field, so a full match returns 7. Comparing its value with the length
  // refuses text after the year, and the widths of 3 fit the 4-byte buffers.
  if (ts.size() > 40 || std::sscanf(ts.c_str(), "%3s %3s %d %d:%d:%d UTC %d%n", wd, mon, &day, &h, &m, &s, &year, &used) != 7 ||
      std::size_t(used) != ts.size())
    return std::nullopt;
  int month = -1;
  for (int i = 0; i < 12; ++i)
    if (std::string(mon) == kMonths[i]) month = i;
  // Second 60 is let through for leap seconds. Days are checked only against 31; timegm carries an
  // excess over, so "Feb 31" becomes a day in early March.
  if (month < 0 || day < 1 || day > 31 || h > 23 || m > 59 || s > 60 || year < 1970) return std::nullopt;
  std::tm tm{};
  // tm_year counts from 1900, so 2025 is stored as 125. timegm reads the fields as UTC whatever
  // the server's time zone.
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  return std::int64_t(timegm(&tm));
}

// Needs at least 16 bytes, which give 32 hex digits. Digit 12 becomes the version and digit 16 is
// mapped to one of 8, 9, a or b: "f" is 15, 15 & 3 is 3, giving "b". The result has the shape of a
// random UUID, like the ids of real users.
std::string uuidFrom(const std::string& bytes) {
  std::string hex = hexEncode(bytes.substr(0, 16));
  hex[12] = '4';
  hex[16] = "89ab"[std::stoi(hex.substr(16, 1), nullptr, 16) & 3];
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" + hex.substr(20, 12);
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

// An empty result means the password is acceptable. The upper limit counts bytes and the lower one
// code points, so "é" is 2 for the first and 1 for the second. The text is checked as UTF-8 before
// its code points are counted.
std::string passwordProblem(const std::string& password) {
  if (password.size() > 256) return "Password is too long.";
  if (!isValidUtf8(password)) return "Password is not valid text.";
  if (codePoints(password) < kMinPasswordLength)
    return "Password not long enough: use at least " + std::to_string(kMinPasswordLength) + " characters.";
  if (isOneRepeatedCharacter(password)) return "Password is one character repeated.";
  if (isCommonPassword(password)) return "Password is too common.";
  return {};
}

// byLogin_ and byCodeUser_ take the same limit but count apart, so wrong passwords do not use up
// the tries for codes.
IdentityApi::IdentityApi(ConnectionPool& pool, IdentityConfig config, const RsaKey& signingKey)
    : store_(pool),
      config_(std::move(config)),
      key_(signingKey),
      poolName_(srp::poolName(config_.userPoolId)),
      byLogin_(config_.maxFailuresPerLogin, config_.failureWindow),
      byAddress_(config_.maxFailuresPerAddress, config_.failureWindow),
      byCodeUser_(config_.maxFailuresPerLogin, config_.failureWindow),
      pendingLimits_(config_.pendingChallenges),
      models_(pool, embeddedIntrospection()) {
  // A caller may supply its own clock; expiry and limit checks here all go through now().
  if (!config_.now) config_.now = unixNow;
  if (config_.fakeUserKey.size() < 16) throw std::invalid_argument("identity needs a key for unknown logins");
  // Without a key of its own, the sealing key is derived from fakeUserKey, and the HMAC's 32 bytes
  // meet the length check below. Changing fakeUserKey then also makes stored authenticator secrets
  // impossible to open.
  if (config_.totpKey.empty()) config_.totpKey = hmacSha256(config_.fakeUserKey, "second-factor sealing key");
  if (config_.totpKey.size() != 32) throw std::invalid_argument("the second-factor sealing key must be 32 bytes");
  // Tokens are verified with the key they are signed with, so userForAccessToken accepts what
  // issue() mints.
  verifier_.addKey(signingKey);
  store_.migrate();
}

bool IdentityApi::clientMatches(const json& body) const {
  return constantTimeEqual(bodyText(body, "ClientId"), config_.clientId);
}

// The caller must hold mutex_. An entry whose expiry equals t is already expired, which agrees
// with the tests in the handlers.
void IdentityApi::dropExpired(std::int64_t t) {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second.expires > t) {
      ++it;
      continue;
    }
    // pending_ and pendingLimits_ describe the same sign-ins and must shrink together, or finished
    // ones would still count against the limits.
    pendingLimits_.remove(it->first);
    it = pending_.erase(it);
  }
  for (auto it = newPassword_.begin(); it != newPassword_.end();)
    it = it->second.expires <= t ? newPassword_.erase(it) : std::next(it);
  for (auto it = mfa_.begin(); it != mfa_.end();) it = it->second.expires <= t ? mfa_.erase(it) : std::next(it);
}

// The entry point for every operation. An exception from below becomes a plain 500 reply, and its
// text goes only to the log.
IdentityReply IdentityApi::call(const std::string& operation, const json& body, const std::string& remote) {
  if (!body.is_object()) return identityFailure("SerializationException", "The request body must be a JSON object.");
  try {
    if (operation == "InitiateAuth") return initiateAuth(body, remote);
    if (operation == "RespondToAuthChallenge") return respondToChallenge(body, remote);
    if (operation == "GetTokensFromRefreshToken") {
      if (!clientMatches(body)) return identityFailure("ResourceNotFoundException", "User pool client does not exist.");
      return refresh(bodyText(body, "ClientId"), bodyText(body, "RefreshToken"));
    }
    if (operation == "GetUser") return getUser(body);
    if (operation == "AssociateSoftwareToken") return associateSoftwareToken(body);
    if (operation == "VerifySoftwareToken") return verifySoftwareToken(body);
    if (operation == "SetUserMFAPreference") return setMfaPreference(body);
    if (operation == "GlobalSignOut") return globalSignOut(body);
    if (operation == "RevokeToken") return revokeToken(body);
    // accounts are the agency's: nobody resets a password by e-mail here
    if (operation == "ForgotPassword" || operation == "ConfirmForgotPassword")
      return identityFailure("NotAuthorizedException", "Password resets are done by your agency's administrator.");
    return identityFailure("UnknownOperationException", "The identity service does not offer " + operation + ".");
  } catch (const std::exception& e) {
    std::cerr << "ledgrove-service: identity " << operation << " failed: " << e.what() << "\n";
    IdentityReply r = identityFailure("InternalErrorException", "internal error");
    r.status = 500;
    return r;
  }
}

IdentityReply IdentityApi::initiateAuth(const json& body, const std::string& remote) {
  if (!clientMatches(body)) return identityFailure("ResourceNotFoundException", "User pool client does not exist.");
  const std::string flow = bodyText(body, "AuthFlow");
  const json& params = object(body, "AuthParameters");
  // Refresh arrives both as a flow of InitiateAuth and as an operation of its own; both end in
  // refresh().
  if (flow == "REFRESH_TOKEN_AUTH" || flow == "REFRESH_TOKEN")
    return refresh(config_.clientId, bodyText(params, "REFRESH_TOKEN"));
  if (flow != "USER_SRP_AUTH")
    return identityFailure("InvalidParameterException", "Only the USER_SRP_AUTH and REFRESH_TOKEN_AUTH flows are served.");
  const std::string username = bodyText(params, "USERNAME"), aHex = bodyText(params, "SRP_A");
  if (username.empty()) return identityFailure("InvalidParameterException", "Missing required parameter USERNAME");
  if (!srp::fromHex(aHex)) return identityFailure("InvalidParameterException", "Missing or invalid parameter SRP_A");
  const std::int64_t t = now();
  Pending p;
  p.loginKey = normalizeLogin(username);
  // This only asks whether the limits are reached. The attempt is counted in passwordVerifier,
  // when a password proof arrives.
  if (byLogin_.blocked(p.loginKey, t) || byAddress_.blocked(remote, t)) return lockedOut();
  p.aHex = aHex;
  std::string saltHex, verifierHex;
  // sub is filled in only for a real account. An empty sub marks a made-up user through the later
  // steps, and passwordVerifier refuses it whatever the signature.
  if (auto user = store_.userByEmail(p.loginKey)) {
    p.sub = user->sub;
    p.userIdForSrp = user->sub;
    saltHex = user->saltHex;
    verifierHex = user->verifierHex;
  } else {
    // an unknown login gets a stable made-up user id, salt and verifier, and the same
    // arithmetic, so neither the answer nor its timing says that nobody is there
    p.userIdForSrp = uuidFrom(hmacSha256(config_.fakeUserKey, "user:" + p.loginKey));
    // The salt depends only on the key and the login, so asking twice for the same unknown login
    // gives the same answer, as it would for a real one.
    saltHex = srp::toHex(srp::fromHex(hexEncode(hmacSha256(config_.fakeUserKey, "salt:" + p.loginKey).substr(0, 16))).get());
    std::string v;
    // Each HMAC adds 32 bytes, so 12 rounds fill the 384. The counter i makes the rounds differ.
    for (int i = 0; v.size() < 384; ++i) v += hmacSha256(config_.fakeUserKey, "verifier:" + std::to_string(i) + ":" + p.loginKey);
    verifierHex = hexEncode(v.substr(0, 384));
  }
  // The large-number arithmetic is done before the lock is taken, so other sign-ins do not wait
  // for it.
  p.exchange = std::make_shared<srp::ServerExchange>(verifierHex);
  const std::string blockBytes = randomBytes(64);
  const std::string blockText = base64urlEncode(blockBytes);
  // The raw bytes go into the signature check, while their base64url text is sent to the client
  // and serves as the key in pending_.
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
    const auto admission = pendingLimits_.admit(blockText, p.loginKey, remote, !p.sub.empty());
    // Admission may push out older sign-ins. They are erased before the refusal test, so that
    // pending_ matches pendingLimits_ even when this one is turned away.
    for (const auto& id : admission.dropped) pending_.erase(id);
    if (!admission.admitted)
      return identityFailure("LimitExceededException", "Too many sign-ins in progress. Try again shortly.");
    pending_.emplace(blockText, std::move(p));
  }
  return ok({{"ChallengeName", "PASSWORD_VERIFIER"}, {"ChallengeParameters", challenge}});
}

// The remote address goes only to the two steps that count failures by address. The new-password
// step can be reached only with a session given out after a correct password.
IdentityReply IdentityApi::respondToChallenge(const json& body, const std::string& remote) {
  if (!clientMatches(body)) return identityFailure("ResourceNotFoundException", "User pool client does not exist.");
  const std::string name = bodyText(body, "ChallengeName");
  if (name == "PASSWORD_VERIFIER") return passwordVerifier(body, remote);
  if (name == "NEW_PASSWORD_REQUIRED") return newPassword(body);
  if (name == kSoftwareToken) return softwareTokenChallenge(body, remote);
  return identityFailure("InvalidParameterException", "The challenge " + name + " is not served.");
}

IdentityReply IdentityApi::passwordVerifier(const json& body, const std::string& remote) {
  const json& r = object(body, "ChallengeResponses");
  const std::string block = bodyText(r, "PASSWORD_CLAIM_SECRET_BLOCK");
  const std::int64_t t = now();
  std::optional<Pending> p;
  {
    std::lock_guard lock(mutex_);
    // a challenge answers once: a replayed claim finds nothing
    if (auto it = pending_.find(block); it != pending_.end()) {
      // The entry is moved out and erased under the lock, and the slow check then works on this
      // private copy. An expired entry is erased too but leaves p empty.
      if (it->second.expires > t) p = std::move(it->second);
      pendingLimits_.remove(it->first);
      pending_.erase(it);
    }
  }
  if (!p) {
    // An unknown block names no login, so the failure can be charged only to the address.
    byAddress_.fail(remote, t);
    return identityFailure("NotAuthorizedException", kWrongLogin);
  }
  // counted before the slow check below, and taken back when the password is right
  if (!byLogin_.admit(p->loginKey, t)) return lockedOut();
  if (!byAddress_.admit(remote, t)) {
    // The login's count is given back, so requests from a blocked address do not use up the tries
    // of the person whose login they name.
    byLogin_.forgive(p->loginKey, t);
    return lockedOut();
  }
  const std::string timestamp = bodyText(r, "TIMESTAMP");
  // An empty key leaves the expected signature empty, and signatureOk is then false whatever the
  // client sent.
  const std::string key = p->exchange->sessionKey(p->aHex);
  const std::string expected =
      key.empty() ? std::string() : srp::claimSignature(key, poolName_, p->userIdForSrp, p->secretBlock, timestamp);
  auto signedAt = parseTimestamp(timestamp);
  // The client's clock may be off by less than 300 seconds either way: at t = 1000, stamps from
  // 701 to 1299 pass. An unreadable timestamp is not fresh.
  const bool fresh = signedAt && *signedAt > t - 300 && *signedAt < t + 300;
  // The comparison takes constant time, so its duration does not tell how much of the signature
  // was right.
  const bool signatureOk = !expected.empty() && constantTimeEqual(expected, bodyText(r, "PASSWORD_CLAIM_SIGNATURE"));
  std::optional<IdentityUser> user;
  // All conditions lead to the same wrong-login reply. The signature is worked out before this
  // test, so an unknown login costs that work as well.
  if (!p->sub.empty() && signatureOk && fresh && bodyText(r, "USERNAME") == p->userIdForSrp) user = store_.userBySub(p->sub);
  if (!user) return identityFailure("NotAuthorizedException", kWrongLogin);
  // A right password wipes the login's failures, but the address only gets this attempt back,
  // since its other failures may belong to other logins.
  byLogin_.clear(p->loginKey);
  byAddress_.forgive(remote, t);
  if (user->mustChangePassword) {
    // temporarySince of 0 or less means no start time is recorded, and the age check is skipped.
    if (user->temporarySince > 0 && t - user->temporarySince > kTemporaryPasswordSeconds)
      return identityFailure("NotAuthorizedException", "Temporary password has expired and must be reset by an administrator.");
    const std::string session = randomToken(48);
    {
      std::lock_guard lock(mutex_);
      newPassword_[session] = {user->sub, p->userIdForSrp, t + kChallengeSeconds};
    }
    // The two attribute fields are JSON text inside strings, not nested JSON, so the e-mail object
    // is dumped first.
    json params = {{"USER_ID_FOR_SRP", p->userIdForSrp},
                   {"requiredAttributes", "[]"},
                   {"userAttributes", json({{"email", user->email}}).dump()}};
    return ok({{"ChallengeName", "NEW_PASSWORD_REQUIRED"}, {"Session", session}, {"ChallengeParameters", params}});
  }
  return afterPassword(*user, p->userIdForSrp);
}

// The common end of passwordVerifier and newPassword: it either starts a session or asks for an
// authenticator code first.
IdentityReply IdentityApi::afterPassword(const IdentityUser& user, const std::string& userIdForSrp) {
  // A user without a factor gets a session even where the agency requires one. issue() marks those
  // tokens mfaPending, and they allow the user to call associateSoftwareToken.
  if (!hasSoftwareToken(user.sub)) return startSession(user);
  const std::string session = randomToken(48);
  {
    std::lock_guard lock(mutex_);
    // Expired entries go first, so abandoned sign-ins do not fill the cap tested next.
    dropExpired(now());
    if (mfa_.size() >= kMaxPending)
      return identityFailure("LimitExceededException", "Too many sign-ins in progress. Try again shortly.");
    mfa_[session] = {user.sub, userIdForSrp, now() + kChallengeSeconds};
  }
  return ok(
      {{"ChallengeName", kSoftwareToken}, {"Session", session}, {"ChallengeParameters", {{"USER_ID_FOR_SRP", userIdForSrp}}}});
}

IdentityReply IdentityApi::softwareTokenChallenge(const json& body, const std::string& remote) {
  const json& r = object(body, "ChallengeResponses");
  const std::string session = bodyText(body, "Session");
  const std::int64_t t = now();
  MfaSession s;
  {
    std::lock_guard lock(mutex_);
    auto it = mfa_.find(session);
    if (it == mfa_.end() || it->second.expires <= t || bodyText(r, "USERNAME") != it->second.userIdForSrp)
      return identityFailure("NotAuthorizedException", kSessionExpired);
    // Copied and not removed, because a wrong code must leave the sign-in open. The entry is
    // erased once a code is accepted.
    s = it->second;
  }
  // counted before the reads below, as parallel codes would otherwise all pass the check
  if (!byCodeUser_.admit(s.sub, t)) return codesLockedOut();
  if (!byAddress_.admit(remote, t)) {
    byCodeUser_.forgive(s.sub, t);
    return codesLockedOut();
  }
  auto factor = store_.totp(s.sub);
  auto user = store_.userBySub(s.sub);
  if (!factor || !factor->enabled || factor->sealedSecret.empty() || !user) {
    // No code was tested, so the attempt is taken back from both counters.
    byCodeUser_.forgive(s.sub, t);
    byAddress_.forgive(remote, t);
    return identityFailure("NotAuthorizedException", kSessionExpired);
  }
  // A wrong code and one whose step was already claimed get the same reply, and both leave the
  // attempt counted. The counts are put right only after success.
  auto step =
      totp::acceptCode(openSecret(s.sub, factor->sealedSecret), bodyText(r, "SOFTWARE_TOKEN_MFA_CODE"), t, factor->lastUsedStep);
  // the step is claimed in the database, so the same code cannot open two sessions;
  // the sign-in stays open for the next code, as the client expects
  if (!step || !store_.useTotpStep(s.sub, *step))
    return identityFailure("CodeMismatchException", "Invalid code or auth state for the user.");
  byCodeUser_.clear(s.sub);
  byAddress_.forgive(remote, t);
  {
    std::lock_guard lock(mutex_);
    // Two requests may pass with different codes for one sign-in. The one that erases the entry
    // goes on; the other finds nothing and is refused, so one sign-in opens one session.
    if (mfa_.erase(session) == 0) return identityFailure("NotAuthorizedException", kSessionExpired);
  }
  return startSession(*user);
}

// A secret that is still pending does not count: the factor must be confirmed and switched on.
bool IdentityApi::hasSoftwareToken(const std::string& sub) {
  auto f = store_.totp(sub);
  return f && f->enabled && !f->sealedSecret.empty();
}

// Only a JSON true counts; an absent or null requireMfa means not required. The row is read at
// each call, so a changed setting shows in the next tokens issued.
bool IdentityApi::tenantRequiresMfa(const std::string& tenantId) {
  PageRequest req;
  req.limit = 2;
  auto page = models_.list(*embeddedIntrospection().model("Tenant"), tenantId, req);
  for (const auto& row : page.rows)
    if (row.is_object() && row.value("requireMfa", json()) == true) return true;
  return false;
}

// A secret that does not open means the key or the stored data is wrong, not the user's code. The
// exception makes call() answer 500 instead of reporting a mismatch.
std::string IdentityApi::openSecret(const std::string& sub, const std::string& sealed) const {
  auto secret = totp::open(config_.totpKey, sealContext(sub), sealed);
  if (!secret) throw std::runtime_error("a stored second-factor secret does not open with this data directory's key");
  return *secret;
}

IdentityReply IdentityApi::associateSoftwareToken(const json& body) {
  // secrets go only to a signed-in user: no sign-in here ever asks for a factor to be set up
  if (bodyText(body, "AccessToken").empty()) return identityFailure("NotAuthorizedException", kSessionExpired);
  IdentityReply refusal;
  // When this returns no user, refusal already holds the reply to send; the other callers rely on
  // that too.
  auto user = userForAccessToken(body, refusal);
  if (!user) return refusal;
  // A page that asks twice at once (a screen mounted twice) must not be left showing a
  // secret the store no longer holds: a recent unconfirmed secret is handed out again.
  const std::int64_t t = now();
  // A new secret is sealed at every call, but the store decides whether it or an earlier one
  // stays. With t = 10000, the cut-off passed for reuse is 9400.
  const std::string fresh = totp::seal(config_.totpKey, sealContext(user->sub), randomBytes(totp::kSecretBytes));
  const std::string kept = store_.offerPendingTotp(user->sub, fresh, t, t - kPendingReuseSeconds);
  // Opens what the store kept, not the secret just made: the user's app and the database must hold
  // the same one.
  return ok({{"SecretCode", totp::base32Encode(openSecret(user->sub, kept))}});
}

IdentityReply IdentityApi::verifySoftwareToken(const json& body) {
  if (bodyText(body, "AccessToken").empty()) return identityFailure("NotAuthorizedException", kSessionExpired);
  IdentityReply refusal;
  auto user = userForAccessToken(body, refusal);
  if (!user) return refusal;
  const std::int64_t t = now();
  // The counter is shared with softwareTokenChallenge, so wrong codes at set-up and at sign-in add
  // up to one limit.
  if (!byCodeUser_.admit(user->sub, t)) return codesLockedOut();
  auto factor = store_.totp(user->sub);
  // A pending secret comes first, so a user replacing an authenticator proves the new one. With
  // none pending, the code is checked against the secret already in use.
  const std::string sealed = !factor                          ? std::string()
                             : !factor->sealedPending.empty() ? factor->sealedPending
                                                              : factor->sealedSecret;
  if (sealed.empty()) {
    byCodeUser_.forgive(user->sub, t);
    return identityFailure("InvalidParameterException", "No software token is associated with the user: set one up first.");
  }
  auto step = totp::acceptCode(openSecret(user->sub, sealed), bodyText(body, "UserCode"), t, factor->lastUsedStep);
  // The store has to accept the confirmation as well; if it does not, the reply is the same as for
  // a wrong code.
  if (!step || !store_.confirmTotp(user->sub, *step))
    return identityFailure("EnableSoftwareTokenMFAException", "Code mismatch and fail enable Software Token MFA");
  byCodeUser_.clear(user->sub);
  return ok({{"Status", "SUCCESS"}});
}

IdentityReply IdentityApi::setMfaPreference(const json& body) {
  IdentityReply refusal;
  auto user = userForAccessToken(body, refusal);
  if (!user) return refusal;
  // Naming another method is refused only when it asks to be enabled, so a client that sends them
  // all with the others off still gets through.
  for (const char* other : {"SMSMfaSettings", "EmailMfaSettings"})
    if (object(body, other).value("Enabled", json(false)) == true)
      return identityFailure("InvalidParameterException", "Only authenticator-app codes are offered as a second factor.");
  const json& settings = object(body, "SoftwareTokenMfaSettings");
  // Without settings for the authenticator nothing changes and the call succeeds. Settings without
  // an "Enabled" field, however, read as switching it off.
  if (settings.empty()) return ok(json::object());
  const bool enabled = settings.value("Enabled", json(false)) == true;
  const bool preferred = settings.value("PreferredMfa", json(false)) == true;
  auto factor = store_.totp(user->sub);
  // Enabling needs a confirmed secret; one that is merely pending is not enough.
  if (enabled && (!factor || factor->sealedSecret.empty()))
    return identityFailure("InvalidParameterException", "User has not verified software token mfa");
  if (!enabled && tenantRequiresMfa(user->tenantId))
    return identityFailure("InvalidParameterException", "Your agency requires two-factor authentication.");
  // Switching off a factor that does not exist needs no write and still succeeds.
  if (factor) store_.setTotpPreference(user->sub, enabled, preferred);
  return ok(json::object());
}

IdentityReply IdentityApi::newPassword(const json& body) {
  const json& r = object(body, "ChallengeResponses");
  const std::string session = bodyText(body, "Session"), password = bodyText(r, "NEW_PASSWORD");
  const std::int64_t t = now();
  NewPasswordSession s;
  {
    std::lock_guard lock(mutex_);
    auto it = newPassword_.find(session);
    if (it == newPassword_.end() || it->second.expires <= t || bodyText(r, "USERNAME") != it->second.userIdForSrp)
      return identityFailure("NotAuthorizedException", "Invalid session for the user, session is expired.");
    // The entry stays in place while the password is judged, so a user whose choice is refused can
    // try another in the same session.
    s = it->second;
  }
  if (auto problem = passwordProblem(password); !problem.empty())
    return identityFailure("InvalidPasswordException", "Password does not conform to policy: " + problem);
  {
    std::lock_guard lock(mutex_);
    // Erased after the policy check and before the write. If two requests carry the same session,
    // only the one that removes the entry sets a password.
    if (newPassword_.erase(session) == 0)
      return identityFailure("NotAuthorizedException", "Invalid session for the user, session is expired.");
  }
  // The id must be the one the client was given as USER_ID_FOR_SRP, since the next sign-in
  // computes with it again.
  auto v = srp::makeVerifier(poolName_, s.userIdForSrp, password);
  store_.setVerifier(s.sub, v.saltHex, v.verifierHex);
  // Read again after the write, so the next step works from the stored account, and one that has
  // since gone is refused.
  auto user = store_.userBySub(s.sub);
  if (!user) return identityFailure("NotAuthorizedException", kWrongLogin);
  return afterPassword(*user, s.userIdForSrp);
}

// Runs only after every factor asked for has passed. Membership is checked first, so a deactivated
// user gets no session and an invitation is not marked accepted by mistake.
IdentityReply IdentityApi::startSession(const IdentityUser& user) {
  if (!memberActive(user)) return identityFailure("NotAuthorizedException", "User is disabled.");
  markInvitationAccepted(user);
  IdentitySession s;
  s.id = uuidV4();
  s.sub = user.sub;
  s.authTime = now();
  // The end is fixed at sign-in. refresh() does not move it, so the user has to sign in again
  // after refreshLifetime, however often tokens were renewed.
  s.expiresAt = s.authTime + config_.refreshLifetime;
  const std::string refreshToken = randomToken(48);
  // Only the SHA-256 of the refresh token is stored, so the table does not reveal usable tokens.
  // refresh() and revokeToken() hash what they are given to find the row.
  store_.openSession(s, hexEncode(sha256(refreshToken)));
  return issue(user, s, refreshToken);
}

IdentityReply IdentityApi::issue(const IdentityUser& user, const IdentitySession& s, const std::string& refreshToken) {
  // Asked again here because refresh() comes straight to this method, and a member may have been
  // deactivated since sign-in.
  if (!memberActive(user)) return identityFailure("NotAuthorizedException", "User is disabled.");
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
  // Ties the token to its stored session, which accessTokenLive looks up to notice a sign-out.
  m.sessionId = s.id;
  // judged at every issue, so the first refresh after enrolment gives full tokens
  m.mfaPending = tenantRequiresMfa(user.tenantId) && !hasSoftwareToken(user.sub);
  // The access token has to be minted before the lines below change m: the ID token reuses the
  // same request with tokenUse "id" and the e-mail added.
  json result = {{"AccessToken", mintAccessToken(key_, m)}, {"ExpiresIn", config_.accessLifetime}, {"TokenType", "Bearer"}};
  m.tokenUse = "id";
  m.email = user.email;
  result["IdToken"] = mintAccessToken(key_, m);
  // refresh() passes an empty token, so the reply carries none and the client keeps using the one
  // it has.
  if (!refreshToken.empty()) result["RefreshToken"] = refreshToken;
  return ok({{"ChallengeParameters", json::object()}, {"AuthenticationResult", result}});
}

IdentityReply IdentityApi::refresh(const std::string& clientId, const std::string& refreshToken) {
  (void)clientId;
  if (refreshToken.empty()) return identityFailure("InvalidParameterException", "Missing required parameter REFRESH_TOKEN");
  auto s = store_.sessionByRefreshHash(hexEncode(sha256(refreshToken)));
  // An unknown token and an expired session get the same message; a revoked one is told apart only
  // after both tests.
  if (!s || s->expiresAt <= now()) return identityFailure("NotAuthorizedException", "Invalid Refresh Token");
  if (s->revoked) return identityFailure("NotAuthorizedException", "Refresh Token has been revoked");
  auto user = store_.userBySub(s->sub);
  if (!user) return identityFailure("NotAuthorizedException", "Invalid Refresh Token");
  // roles and scope are read again, so a change reaches the user at the next refresh
  return issue(*user, *s, {});
}

// A valid signature is not enough: the session must be stored, unrevoked and owned by the token's
// user, who must still be an active member. A token whose session is not found passes only as a
// test token, and only if its subject is no real user.
bool IdentityApi::accessTokenLive(const Principal& p) {
  if (!p.sessionId.empty())
    if (auto s = store_.session(p.sessionId)) {
      if (s->revoked || s->sub != p.sub) return false;
      auto user = store_.userBySub(p.sub);
      return user && memberActive(*user);
    }
  // a token that names no session can only be one minted for tests, for a made-up user
  return p.testToken && !store_.userBySub(p.sub);
}

// Moves "invited" rows to "active" and leaves other statuses alone. A row without a status reads
// as active and is not written.
void IdentityApi::markInvitationAccepted(const IdentityUser& user) {
  PageRequest req;
  req.keyEquals = {{"userId", user.sub}};
  req.limit = 10;
  const ModelDef& memberships = *embeddedIntrospection().model("Membership");
  for (const auto& row : models_.list(memberships, user.tenantId, req).rows)
    if (row.is_object() && row.value("status", "active") == "invited")
      models_.update(memberships, user.tenantId, {{"id", row["id"]}, {"status", "active"}}, nullptr);
}

// One deactivated row refuses the user at once, even beside an active one. No rows at all also
// means no access, while a row without a status counts as active.
bool IdentityApi::memberActive(const IdentityUser& user) {
  PageRequest req;
  req.keyEquals = {{"userId", user.sub}};
  req.limit = 10;
  auto page = models_.list(*embeddedIntrospection().model("Membership"), user.tenantId, req);
  // a removed membership ends access like a deactivated one
  bool member = false;
  for (const auto& row : page.rows) {
    if (!row.is_object()) continue;
    if (row.value("status", "active") == "deactivated") return false;
    member = true;
  }
  return member;
}

// Checks the token itself first, then its session and membership in the store, and last loads the
// account. refusal is written only when no user is returned.
std::optional<IdentityUser> IdentityApi::userForAccessToken(const json& body, IdentityReply& refusal) {
  TokenCheck check = verifier_.verify(bodyText(body, "AccessToken"), {config_.issuer, config_.clientId, now()});
  if (!check.principal) {
    refusal = identityFailure("NotAuthorizedException", check.expired ? "Access Token has expired" : "Invalid Access Token");
    return std::nullopt;
  }
  if (!accessTokenLive(*check.principal)) {
    refusal = identityFailure("NotAuthorizedException", "Access Token has been revoked");
    return std::nullopt;
  }
  auto user = store_.userBySub(check.principal->sub);
  if (!user) refusal = identityFailure("NotAuthorizedException", "Invalid Access Token");
  return user;
}

IdentityReply IdentityApi::getUser(const json& body) {
  IdentityReply refusal;
  auto user = userForAccessToken(body, refusal);
  if (!user) return refusal;
  json reply = {{"Username", user->sub}, {"UserAttributes", attributes(*user)}, {"UserMFASettingList", json::array()}};
  // The same test as hasSoftwareToken, written out because the preferred flag of the record is
  // needed as well.
  if (auto f = store_.totp(user->sub); f && f->enabled && !f->sealedSecret.empty()) {
    reply["UserMFASettingList"].push_back(kSoftwareToken);
    if (f->preferred) reply["PreferredMfaSetting"] = kSoftwareToken;
  }
  return ok(reply);
}

IdentityReply IdentityApi::globalSignOut(const json& body) {
  IdentityReply refusal;
  auto user = userForAccessToken(body, refusal);
  if (!user) return refusal;
  // Ends refresh and access tokens alike on all the user's devices, since accessTokenLive refuses
  // a token whose session is revoked.
  store_.revokeAllSessions(user->sub, now());
  return ok(json::object());
}

IdentityReply IdentityApi::revokeToken(const json& body) {
  if (!clientMatches(body)) return identityFailure("ResourceNotFoundException", "User pool client does not exist.");
  const std::string token = bodyText(body, "Token");
  if (token.empty()) return identityFailure("InvalidParameterException", "Missing required parameter Token");
  // Revokes only the session this refresh token belongs to; the user's other sessions go on.
  if (auto s = store_.sessionByRefreshHash(hexEncode(sha256(token)))) store_.revokeSession(s->id, now());
  // an unknown token is answered the same, so the call cannot probe for live ones
  return ok(json::object());
}

}  // namespace ledgrove::svc
