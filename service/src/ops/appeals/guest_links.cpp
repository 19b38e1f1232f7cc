/*
 * Keeps the state of outside review links in four SQLite tables: the link, its bound devices, its
 * pending codes and its session tokens, all tied by session_id. The hash helpers turn secrets into
 * the values that these rows store and look up. The methods only read and write rows: expiry,
 * device match and the wrong-code limit are for the caller to judge. migrateGuestLinks must have
 * run before the other calls, since they assume the tables exist.
 */
#include "ops/appeals/guest_links.h"

#include "core/util.h"

namespace ledgrove::svc {

// Unsalted on purpose of lookup: the same secret gives the same hash, so a token's row can be
// found by its hash alone.
std::string secretHash(const std::string& secret) { return hexEncode(sha256(secret)); }

// The order and the colons are part of the stored format: changing either makes pending codes fail
// to match. A code typed on another device hashes differently, even with the same digits.
std::string codeHash(const std::string& salt, const std::string& deviceHash, const std::string& code) {
  return hexEncode(sha256(salt + ":" + deviceHash + ":" + code));
}

std::string newSixDigitCode() {
  // rejection sampling keeps every code equally likely
  for (;;) {
    // Four bytes are read as one big-endian number from 0 to 4,294,967,295.
    const std::string bytes = randomBytes(4);
    std::uint32_t v = 0;
    for (unsigned char c : bytes) v = (v << 8) | c;
    // 4,294,000,000 is the largest multiple of 1,000,000 that fits in 32 bits. Without this cut
    // the remainders 0 to 967,295 would come up slightly more often. A draw of 4,294,000,123 is
    // thrown away and four new bytes are taken.
    if (v >= 4'294'000'000u) continue;
    std::string code = std::to_string(v % 1'000'000u);
    // Leading zeros are put back, since the code is compared as text: a draw of 7,000,042 leaves
    // 42, which becomes "000042".
    return std::string(6 - code.size(), '0') + code;
  }
}

// Can run at every start, as existing tables and the index are left alone. The four tables appear
// together or not at all. They declare no foreign keys, so deleting a link does not clear its
// other rows by itself.
void migrateGuestLinks(ConnectionPool& pool) {
  auto db = pool.acquire();
  Transaction tx(*db);
  db->exec(
      "CREATE TABLE IF NOT EXISTS guest_links (session_id TEXT PRIMARY KEY, tenant_id TEXT NOT NULL,"
      " redeem_hash TEXT NOT NULL, expires_at INTEGER NOT NULL, wrong_codes INTEGER NOT NULL DEFAULT 0,"
      " created_at INTEGER NOT NULL)");
  db->exec(
      "CREATE TABLE IF NOT EXISTS guest_link_devices (session_id TEXT NOT NULL, device_hash TEXT NOT NULL,"
      " bound_at INTEGER NOT NULL, PRIMARY KEY (session_id, device_hash))");
  // The key of session and purpose allows one pending code per purpose, whichever device asked for
  // it.
  db->exec(
      "CREATE TABLE IF NOT EXISTS guest_link_codes (session_id TEXT NOT NULL, purpose TEXT NOT NULL,"
      " device_hash TEXT NOT NULL, salt TEXT NOT NULL, code_hash TEXT NOT NULL, sent_at INTEGER NOT NULL,"
      " expires_at INTEGER NOT NULL, PRIMARY KEY (session_id, purpose))");
  db->exec(
      "CREATE TABLE IF NOT EXISTS guest_link_tokens (token_hash TEXT PRIMARY KEY, session_id TEXT NOT NULL,"
      " device_hash TEXT NOT NULL, expires_at INTEGER NOT NULL)");
  db->exec("CREATE INDEX IF NOT EXISTS ix_guest_link_tokens_session ON guest_link_tokens (session_id)");
  tx.commit();
}

// The wrong-code count starts at 0 in the SQL, whatever link.wrongCodes holds. A session id
// already stored breaks the primary key.
void GuestLinks::add(const GuestLink& link, std::int64_t now) {
  auto db = pool_.acquire();
  auto st = db->prepare(
      "INSERT INTO guest_links (session_id, tenant_id, redeem_hash, expires_at, wrong_codes, created_at)"
      " VALUES (?, ?, ?, ?, 0, ?)");
  st.bindAll({link.sessionId, link.tenantId, link.redeemHash, link.expiresAt, now});
  st.step();
}

// An expired link is still returned; the caller compares expiresAt with its own clock.
std::optional<GuestLink> GuestLinks::find(const std::string& sessionId) {
  auto db = pool_.acquire();
  auto st =
      db->prepare("SELECT session_id, tenant_id, redeem_hash, expires_at, wrong_codes FROM guest_links WHERE session_id = ?");
  st.bind(1, sessionId);
  if (!st.step()) return std::nullopt;
  return GuestLink{st.text(0), st.text(1), st.text(2), st.int64(3), int(st.int64(4))};
}

void GuestLinks::remove(const std::string& sessionId) {
  auto db = pool_.acquire();
  // Table names cannot be bound as parameters, so they come from this fixed list and only the id
  // is bound. These are four separate deletes: a caller that needs them to succeed or fail
  // together opens a write scope around the call.
  for (const char* table : {"guest_links", "guest_link_devices", "guest_link_codes", "guest_link_tokens"}) {
    auto st = db->prepare(std::string("DELETE FROM ") + table + " WHERE session_id = ?");
    st.bind(1, sessionId);
    st.step();
  }
}

bool GuestLinks::hasDevices(const std::string& sessionId) {
  auto db = pool_.acquire();
  auto st = db->prepare("SELECT 1 FROM guest_link_devices WHERE session_id = ?");
  st.bind(1, sessionId);
  return st.step();
}

bool GuestLinks::deviceBound(const std::string& sessionId, const std::string& deviceHash) {
  auto db = pool_.acquire();
  auto st = db->prepare("SELECT 1 FROM guest_link_devices WHERE session_id = ? AND device_hash = ?");
  st.bindAll({sessionId, deviceHash});
  return st.step();
}

// Binding a device again is harmless: the row stays as it was, with its first bound_at.
void GuestLinks::bindDevice(const std::string& sessionId, const std::string& deviceHash, std::int64_t now) {
  auto db = pool_.acquire();
  auto st = db->prepare("INSERT OR IGNORE INTO guest_link_devices (session_id, device_hash, bound_at) VALUES (?, ?, ?)");
  st.bindAll({sessionId, deviceHash, now});
  st.step();
}

std::optional<GuestCode> GuestLinks::code(const std::string& sessionId, const std::string& purpose) {
  auto db = pool_.acquire();
  auto st = db->prepare(
      "SELECT purpose, device_hash, salt, code_hash, sent_at, expires_at FROM guest_link_codes"
      " WHERE session_id = ? AND purpose = ?");
  st.bindAll({sessionId, purpose});
  if (!st.step()) return std::nullopt;
  return GuestCode{st.text(0), st.text(1), st.text(2), st.text(3), st.int64(4), st.int64(5)};
}

// Replaces the pending code of the same purpose, even one asked for by another device, so the
// earlier code stops working at once.
void GuestLinks::putCode(const std::string& sessionId, const GuestCode& c) {
  auto db = pool_.acquire();
  auto st = db->prepare(
      "INSERT OR REPLACE INTO guest_link_codes (session_id, purpose, device_hash, salt, code_hash, sent_at, expires_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?)");
  st.bindAll({sessionId, c.purpose, c.deviceHash, c.salt, c.hash, c.sentAt, c.expiresAt});
  st.step();
}

void GuestLinks::dropCode(const std::string& sessionId, const std::string& purpose) {
  auto db = pool_.acquire();
  auto st = db->prepare("DELETE FROM guest_link_codes WHERE session_id = ? AND purpose = ?");
  st.bindAll({sessionId, purpose});
  st.step();
}

// The count sits on the link, so wrong codes for both purposes and from all devices add up, and a
// fresh code does not reset it.
int GuestLinks::countWrongCode(const std::string& sessionId) {
  auto db = pool_.acquire();
  // The increment is done inside SQL, so it does not depend on a count read earlier.
  auto up = db->prepare("UPDATE guest_links SET wrong_codes = wrong_codes + 1 WHERE session_id = ?");
  up.bind(1, sessionId);
  up.step();
  auto st = db->prepare("SELECT wrong_codes FROM guest_links WHERE session_id = ?");
  st.bind(1, sessionId);
  // An unknown session updates no row and reads back as 0.
  return st.step() ? int(st.int64(0)) : 0;
}

// A plain insert: a token hash already stored is a key conflict and never takes over another
// session's row.
void GuestLinks::putToken(const std::string& tokenHash, const GuestToken& t) {
  auto db = pool_.acquire();
  auto st = db->prepare("INSERT INTO guest_link_tokens (token_hash, session_id, device_hash, expires_at) VALUES (?, ?, ?, ?)");
  st.bindAll({tokenHash, t.sessionId, t.deviceHash, t.expiresAt});
  st.step();
}

std::optional<GuestToken> GuestLinks::token(const std::string& tokenHash) {
  auto db = pool_.acquire();
  auto st = db->prepare("SELECT session_id, device_hash, expires_at FROM guest_link_tokens WHERE token_hash = ?");
  st.bind(1, tokenHash);
  if (!st.step()) return std::nullopt;
  return GuestToken{st.text(0), st.text(1), st.int64(2)};
}

// Leaves the link's own row and its bound devices in place, so a locked or expired link can still
// be found while nothing issued for it opens the record.
void GuestLinks::dropAccess(const std::string& sessionId) {
  auto db = pool_.acquire();
  for (const char* table : {"guest_link_codes", "guest_link_tokens"}) {
    auto st = db->prepare(std::string("DELETE FROM ") + table + " WHERE session_id = ?");
    st.bind(1, sessionId);
    st.step();
  }
}

}  // namespace ledgrove::svc
