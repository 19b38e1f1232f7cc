#pragma once
// The identity service's JSON API, the subset the sign-in client sends: SRP sign-in
// with its password-verifier, new-password and software-token challenges, software-token
// enrolment, token refresh, the user's own record, sign-out and token revocation. Operations arrive as the X-Amz-Target
// name with a JSON body; failures answer {"__type", "message"} as the client expects.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "auth/keys.h"
#include "auth/token.h"
#include "identity/limiter.h"
#include "identity/srp.h"
#include "identity/store.h"
#include "store/model_store.h"

namespace ledgrove::svc {

struct IdentityConfig {
  std::string userPoolId;
  std::string clientId;
  std::string issuer;
  std::string fakeUserKey;  // secret that makes unknown logins look like stable, real ones
  std::string totpKey;      // 32 bytes sealing second-factor secrets; derived from fakeUserKey when empty
  std::int64_t accessLifetime = 3600;
  std::int64_t refreshLifetime = 30 * 24 * 3600;
  std::size_t maxFailuresPerLogin = 5;
  std::size_t maxFailuresPerAddress = 20;  // the service is loopback-only: every local client shares one
  std::int64_t failureWindow = 15 * 60;
  PendingChallengeLimits::Limits pendingChallenges;
  std::function<std::int64_t()> now;  // unixNow unless a test sets it
};

struct IdentityReply {
  unsigned status = 200;
  nlohmann::json body;
  std::string errorType;  // set on failures
};

// Passwords the operator commands and the new-password challenge accept.
std::string passwordProblem(const std::string& password);  // empty when acceptable
constexpr std::size_t kMinPasswordLength = 12;

class IdentityApi {
 public:
  IdentityApi(ConnectionPool& pool, IdentityConfig config, const RsaKey& signingKey);

  // `operation` is the part of X-Amz-Target after the service prefix; `remote` the peer address.
  IdentityReply call(const std::string& operation, const nlohmann::json& body, const std::string& remote);

  // Whether an access token the data service accepted still belongs to a live session:
  // false after sign-out or revocation, and for any token of a known user that names
  // no session of theirs.
  bool accessTokenLive(const Principal& p);
  // The account's membership of its tenant is there and not deactivated.
  bool memberActive(const IdentityUser& user);
  // An invited member's first sign-in makes the membership active.
  void markInvitationAccepted(const IdentityUser& user);

  IdentityStore& store() { return store_; }

 private:
  struct Pending {
    std::string sub;  // empty for a login that matches no user
    std::string userIdForSrp;
    std::string loginKey;
    std::string aHex;
    std::string secretBlock;
    std::shared_ptr<srp::ServerExchange> exchange;
    std::int64_t expires = 0;
  };
  struct NewPasswordSession {
    std::string sub;
    std::string userIdForSrp;
    std::int64_t expires = 0;
  };
  using MfaSession = NewPasswordSession;

  IdentityReply initiateAuth(const nlohmann::json& body, const std::string& remote);
  IdentityReply respondToChallenge(const nlohmann::json& body, const std::string& remote);
  IdentityReply passwordVerifier(const nlohmann::json& body, const std::string& remote);
  IdentityReply newPassword(const nlohmann::json& body);
  IdentityReply softwareTokenChallenge(const nlohmann::json& body, const std::string& remote);
  IdentityReply associateSoftwareToken(const nlohmann::json& body);
  IdentityReply verifySoftwareToken(const nlohmann::json& body);
  IdentityReply setMfaPreference(const nlohmann::json& body);
  IdentityReply refresh(const std::string& clientId, const std::string& refreshToken);
  IdentityReply getUser(const nlohmann::json& body);
  IdentityReply globalSignOut(const nlohmann::json& body);
  IdentityReply revokeToken(const nlohmann::json& body);

  IdentityReply issue(const IdentityUser& user, const IdentitySession& session, const std::string& refreshToken);
  IdentityReply startSession(const IdentityUser& user);
  // After the password: the software-token challenge when the user has the factor, else tokens.
  IdentityReply afterPassword(const IdentityUser& user, const std::string& userIdForSrp);
  bool tenantRequiresMfa(const std::string& tenantId);
  bool hasSoftwareToken(const std::string& sub);
  std::string openSecret(const std::string& sub, const std::string& sealed) const;
  // The user behind an access token sent to the identity API, or the refusal.
  std::optional<IdentityUser> userForAccessToken(const nlohmann::json& body, IdentityReply& refusal);
  bool clientMatches(const nlohmann::json& body) const;
  std::int64_t now() const { return config_.now(); }
  void dropExpired(std::int64_t now);

  IdentityStore store_;
  IdentityConfig config_;
  const RsaKey& key_;
  TokenVerifier verifier_;
  std::string poolName_;
  FailureLimiter byLogin_, byAddress_, byCodeUser_;
  PendingChallengeLimits pendingLimits_;  // mutex_ held
  ModelStore models_;
  std::mutex mutex_;
  std::map<std::string, Pending> pending_;                 // by secret block
  std::map<std::string, NewPasswordSession> newPassword_;  // by session text
  std::map<std::string, MfaSession> mfa_;                  // by session text
};

}  // namespace ledgrove::svc
