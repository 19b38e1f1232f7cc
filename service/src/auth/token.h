#pragma once
// Access tokens as the identity service issues them: RS256 JWTs whose claims name
// the user, the app client, and the tenant and roles the user acts for.
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "auth/keys.h"

namespace ledgrove::svc {

struct Principal {
  enum class Kind { Anonymous, User, ApiKey };
  Kind kind = Kind::Anonymous;
  std::string sub;
  std::string username;
  std::string tenantId;
  std::set<std::string> roles;  // from the groups and the roles claim together
  std::vector<std::string> deptScope;
  std::string sessionId;       // origin_jti: the sign-in the token descends from, when it has one
  bool mfaPending = false;     // the tenant requires a second factor the user has not enrolled yet
  bool testToken = false;      // minted by the test-only command, for a user the identity store does not know
  std::string peer;            // the caller's network address, for the stamp on review copies
  std::string originHost;      // the calling page's host (its Origin, lower-cased, no port): which portal it is
  std::string host;            // the host the call was asked under (its Host, lower-cased, no port)
  std::int64_t expiresAt = 0;  // when the access token ends (its exp, whole seconds)

  bool isUser() const { return kind == Kind::User; }
  bool hasRole(const std::string& r) const { return roles.count(r) > 0; }
};

struct TokenExpectations {
  std::string issuer;
  std::string clientId;
  std::int64_t now = 0;
};

// The caller a credential names, or why it was refused. One type for the token check
// and for the API-key / bearer choice, on HTTP and on the realtime socket alike.
struct TokenCheck {
  std::optional<Principal> principal;
  std::string error;  // text for the client when refused
  bool expired = false;
};

class TokenVerifier {
 public:
  void addKey(const RsaKey& publicKey);
  TokenCheck verify(const std::string& token, const TokenExpectations& expect) const;

 private:
  std::map<std::string, std::shared_ptr<RsaKey>> keys_;
};

// Callers whose access token passed every check, kept for the token's life so a busy
// caller is not checked again on every request. Keyed by a hash of the token and the
// expectations it met (the token itself is not kept). An answer is given back only while
// `changes` is where it was when the answer was read, so a sign-out, a revocation or a
// changed membership ends it at once; the owner passes its count of such changes.
class VerifiedCallers {
 public:
  explicit VerifiedCallers(std::size_t capacity = 4096) : capacity_(capacity) {}
  std::optional<Principal> find(const std::string& token, const TokenExpectations& expect, std::uint64_t changes);
  // `changesBefore`: the count read before the checks that passed
  void keep(const std::string& token, const TokenExpectations& expect, const Principal& p, std::uint64_t changesBefore);
  std::size_t size() const;

 private:
  struct Entry {
    Principal principal;
    std::uint64_t changes;
  };
  static std::string keyOf(const std::string& token, const TokenExpectations& expect);
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

// The caller of a request with these credentials: the bearer token when there is one
// (checked by `verifyToken`; a leading "Bearer " is dropped), else the API key compared
// with `expectedApiKey`, else a refusal. HTTP and the realtime socket both choose here.
TokenCheck chooseCredential(const std::string& authorization, const std::string& apiKey, const std::string& expectedApiKey,
                            const std::function<TokenCheck(const std::string& token)>& verifyToken);

struct MintRequest {
  std::string issuer;
  std::string clientId;
  std::string sub;
  std::string username;
  std::string tenantId;
  std::vector<std::string> groups;
  std::vector<std::string> roles;
  std::vector<std::string> deptScope;
  std::int64_t issuedAt = 0;
  std::int64_t lifetimeSeconds = 3600;
  std::int64_t authTime = 0;        // 0: the same as issuedAt
  bool testToken = false;           // marks the token as minted for tests (mint-token)
  std::string tokenUse = "access";  // "id" gives an ID token (aud, e-mail) instead
  std::string sessionId;            // origin_jti; a fresh one when empty
  std::string email;                // ID tokens only
  bool mfaPending = false;          // the token reaches nothing but second-factor enrolment
};

// Lists travel comma-joined without spaces, which is how the front end splits them.
std::string joinClaimList(const std::vector<std::string>& items);
std::string mintAccessToken(const RsaKey& key, const MintRequest& req);

}  // namespace ledgrove::svc
