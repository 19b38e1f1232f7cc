#pragma once
// Staff accounts and their sign-in sessions, in the service's database. An account
// keeps only the SRP salt and verifier of its password; a session keeps only the
// SHA-256 of its refresh token.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/sqlite.h"

namespace ledgrove::svc {

struct IdentityUser {
  std::string sub;    // also the user id the SRP exchange hashes
  std::string email;  // the login id, stored lower-case
  std::string tenantId;
  std::vector<std::string> roles;
  std::vector<std::string> deptScope;
  std::string saltHex;
  std::string verifierHex;
  bool mustChangePassword = false;  // invited: a new password at first sign-in
  std::int64_t temporarySince = 0;  // when an invitation's temporary password was issued; 0: no expiry
};

// An invitation's temporary password opens the new-password step for this long.
constexpr std::int64_t kTemporaryPasswordSeconds = 7 * 24 * 3600;

struct IdentitySession {
  std::string id;  // the origin_jti of every token issued from it
  std::string sub;
  std::int64_t authTime = 0;
  std::int64_t expiresAt = 0;  // of the refresh token
  bool revoked = false;
};

// A user's software-token factor. Secrets are kept sealed (totp::seal); the store
// never sees them in the clear.
struct TotpFactor {
  std::string sealedSecret;   // verified secret; empty until a code has confirmed one
  std::string sealedPending;  // associated, not yet confirmed
  std::int64_t pendingSince = 0;
  bool enabled = false;  // asked for at sign-in
  bool preferred = false;
  std::int64_t lastUsedStep = -1;  // no code of this step or earlier is accepted again
};

class IdentityStore {
 public:
  explicit IdentityStore(ConnectionPool& pool) : pool_(pool) {}
  void migrate();

  std::optional<IdentityUser> userByEmail(const std::string& email);
  std::optional<IdentityUser> userBySub(const std::string& sub);
  void addUser(const IdentityUser& user);  // throws std::invalid_argument when the e-mail is taken
  void setVerifier(const std::string& sub, const std::string& saltHex, const std::string& verifierHex);
  // A temporary password (an invitation's): the new-password step at the next sign-in.
  void setTemporaryVerifier(const std::string& sub, const std::string& saltHex, const std::string& verifierHex,
                            std::int64_t issuedAt);
  void setAccess(const std::string& sub, const std::vector<std::string>& roles, const std::vector<std::string>& deptScope);
  // Undoes an account made moments ago (an invitation that could not be mailed).
  void removeUser(const std::string& sub);

  void openSession(const IdentitySession& s, const std::string& refreshHash);
  std::optional<IdentitySession> sessionByRefreshHash(const std::string& refreshHash);
  std::optional<IdentitySession> session(const std::string& id);
  void revokeSession(const std::string& id, std::int64_t now);
  void revokeAllSessions(const std::string& sub, std::int64_t now);
  // A sign-in made on a registered computer: signing the computer out ends it.
  void bindSessionToDevice(const std::string& sessionId, const std::string& deviceId);
  std::optional<std::string> deviceOfSession(const std::string& sessionId);
  void revokeDeviceSessions(const std::string& deviceId, std::int64_t now);

  std::optional<TotpFactor> totp(const std::string& sub);
  // Keeps `sealed` as the pending secret unless one set after `staleBefore` is waiting;
  // returns the pending secret kept, so callers racing each other all get the same one.
  std::string offerPendingTotp(const std::string& sub, const std::string& sealed, std::int64_t now, std::int64_t staleBefore);
  // Makes the pending secret (when there is one) the verified one and records the step of
  // the code that confirmed it; false when another request used that step first.
  bool confirmTotp(const std::string& sub, std::int64_t step);
  // Records a code's step for sign-in; false when it (or a later one) was used already.
  bool useTotpStep(const std::string& sub, std::int64_t step);
  void setTotpPreference(const std::string& sub, bool enabled, bool preferred);

 private:
  ConnectionPool& pool_;
};

std::string normalizeLogin(std::string email);  // trimmed, lower-case

}  // namespace ledgrove::svc
