#pragma once
// What an outside reviewer's link holds beside its MagicLinkSession row: the hashes of its
// redeem secret, of the devices it opened on, of the pending e-mailed codes and of the
// short-lived session tokens. Staff read the row; nothing here is ever sent back or
// logged, and no secret is kept in the clear.
#include <cstdint>
#include <optional>
#include <string>

#include "store/sqlite.h"

namespace ledgrove::svc {

// Lifetimes and limits of a link and what it hands out.
struct GuestLinkLimits {
  static constexpr std::int64_t kLinkSeconds = 21 * 24 * 3600;  // the appeal's ten business days, with room
  static constexpr std::int64_t kTokenSeconds = 2 * 3600;
  static constexpr std::int64_t kCodeSeconds = 15 * 60;
  static constexpr std::int64_t kCodeResendSeconds = 60;  // one more mail per minute at most
  static constexpr int kWrongCodesToLock = 3;
};

// Hex SHA-256 of a secret: how every secret of a link is stored and looked up.
std::string secretHash(const std::string& secret);
// A six-digit code's hash, bound to the device that asked for it and a random salt.
std::string codeHash(const std::string& salt, const std::string& deviceHash, const std::string& code);
// Six random digits.
std::string newSixDigitCode();

struct GuestLink {
  std::string sessionId;
  std::string tenantId;
  std::string redeemHash;
  std::int64_t expiresAt = 0;
  int wrongCodes = 0;
};

struct GuestCode {
  std::string purpose;     // "device" or "determine"
  std::string deviceHash;  // the device that asked for it; only it may answer
  std::string salt;
  std::string hash;
  std::int64_t sentAt = 0;
  std::int64_t expiresAt = 0;
};

struct GuestToken {
  std::string sessionId;
  std::string deviceHash;
  std::int64_t expiresAt = 0;
};

void migrateGuestLinks(ConnectionPool& pool);

// Raw rows of the tables above; every call joins the caller's write scope when one is open.
class GuestLinks {
 public:
  explicit GuestLinks(ConnectionPool& pool) : pool_(pool) {}

  void add(const GuestLink& link, std::int64_t now);
  std::optional<GuestLink> find(const std::string& sessionId);
  void remove(const std::string& sessionId);

  bool hasDevices(const std::string& sessionId);
  bool deviceBound(const std::string& sessionId, const std::string& deviceHash);
  void bindDevice(const std::string& sessionId, const std::string& deviceHash, std::int64_t now);

  std::optional<GuestCode> code(const std::string& sessionId, const std::string& purpose);
  void putCode(const std::string& sessionId, const GuestCode& code);
  void dropCode(const std::string& sessionId, const std::string& purpose);
  // One more wrong code on the link; returns how many it has had.
  int countWrongCode(const std::string& sessionId);

  void putToken(const std::string& tokenHash, const GuestToken& token);
  std::optional<GuestToken> token(const std::string& tokenHash);
  // Every token and pending code of the link (it was locked or ran out).
  void dropAccess(const std::string& sessionId);

 private:
  ConnectionPool& pool_;
};

}  // namespace ledgrove::svc
