/*
 * Keeps accounts, sessions and software-token factors in three SQLite tables. Each IdentityStore
 * method takes its own connection from the pool, so state is shared through the database alone,
 * and steps that must hold together run in one transaction or one conditional UPDATE. migrate has
 * to run before the other methods on a new or older database. E-mails pass through normalizeLogin
 * both when stored and when looked up. The updates by key do not report a key that matches no row.
 */
#include "identity/store.h"

#include <algorithm>
#include <stdexcept>

#include "auth/token.h"
#include "core/util.h"

namespace ledgrove::svc {

namespace {

// readUser takes these columns by position, so the order here, the indexes there and the field
// order of IdentityUser must change together.
constexpr const char* kUserColumns =
    "sub, email, tenant_id, roles, dept_scope, salt_hex, verifier_hex, must_change_password, temporary_since";

IdentityUser readUser(const Statement& st) {
  return {st.text(0), st.text(1),       st.text(2), splitCommaList(st.text(3)), splitCommaList(st.text(4)), st.text(5),
          st.text(6), st.int64(7) != 0, st.int64(8)};
}

// Read by position in readSession. The last column yields 0 or 1, so the time of revocation itself
// is not returned.
constexpr const char* kSessionColumns = "id, sub, auth_time, expires_at, revoked_at IS NOT NULL";

// Appended rather than added up: g++ 12 misreads `std::string(...) + ...` at -O2 as writing
// past the first part's buffer.
std::string selectOf(const char* columns, const char* rest) {
  // Callers pass constant text for both parts; the values searched for are bound as parameters.
  std::string sql = "SELECT ";
  sql.append(columns).append(" ").append(rest);
  return sql;
}

IdentitySession readSession(const Statement& st) { return {st.text(0), st.text(1), st.int64(2), st.int64(3), st.int64(4) != 0}; }

// Columns added after the first release: added to a database made before them.
void addColumnIfMissing(Database& db, const std::string& table, const std::string& column, const std::string& decl) {
  auto st = db.prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  st.bindAll({table, column});
  if (st.step()) return;
  // SQL cannot bind identifiers or declarations as parameters, so they are joined into the text;
  // pass only constants here, as migrate does.
  db.exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + decl);
}

}  // namespace

std::string normalizeLogin(std::string email) {
  auto a = email.find_first_not_of(" \t\r\n"), b = email.find_last_not_of(" \t\r\n");
  email = a == std::string::npos ? std::string() : email.substr(a, b - a + 1);
  std::transform(email.begin(), email.end(), email.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return email;
}

// Can be run at every start: tables and indexes are created only when absent, and later columns
// are added only when missing.
void IdentityStore::migrate() {
  auto db = pool_.acquire();
  Transaction tx(*db);
  db->exec(
      "CREATE TABLE IF NOT EXISTS identity_users (sub TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE,"
      " tenant_id TEXT NOT NULL, roles TEXT NOT NULL, dept_scope TEXT NOT NULL, salt_hex TEXT NOT NULL,"
      " verifier_hex TEXT NOT NULL, must_change_password INTEGER NOT NULL, created_at TEXT NOT NULL,"
      " updated_at TEXT NOT NULL)");
  db->exec(
      "CREATE TABLE IF NOT EXISTS identity_sessions (id TEXT PRIMARY KEY, sub TEXT NOT NULL,"
      " refresh_hash TEXT NOT NULL UNIQUE, auth_time INTEGER NOT NULL, expires_at INTEGER NOT NULL,"
      " revoked_at INTEGER)");
  db->exec("CREATE INDEX IF NOT EXISTS ix_identity_sessions_sub ON identity_sessions (sub)");
  // SQLite needs a non-null default to add a NOT NULL column. Existing accounts get 0, which means
  // no expiry.
  addColumnIfMissing(*db, "identity_users", "temporary_since", "INTEGER NOT NULL DEFAULT 0");
  addColumnIfMissing(*db, "identity_sessions", "device_id", "TEXT");
  // Has to follow the column's addition, since the CREATE TABLE above does not contain device_id.
  db->exec("CREATE INDEX IF NOT EXISTS ix_identity_sessions_device ON identity_sessions (device_id)");
  // last_step starts at -1 so that any real step, even 0, counts as later than the last one used.
  db->exec(
      "CREATE TABLE IF NOT EXISTS identity_totp (sub TEXT PRIMARY KEY, sealed_secret TEXT NOT NULL DEFAULT '',"
      " sealed_pending TEXT NOT NULL DEFAULT '', pending_since INTEGER NOT NULL DEFAULT 0, enabled INTEGER NOT NULL DEFAULT 0, "
      "preferred INTEGER NOT NULL"
      " DEFAULT 0, last_step INTEGER NOT NULL DEFAULT -1, updated_at TEXT NOT NULL)");
  tx.commit();
}

std::optional<IdentityUser> IdentityStore::userByEmail(const std::string& email) {
  auto db = pool_.acquire();
  auto st = db->prepare(selectOf(kUserColumns, "FROM identity_users WHERE email = ?"));
  st.bind(1, normalizeLogin(email));
  if (!st.step()) return std::nullopt;
  return readUser(st);
}

std::optional<IdentityUser> IdentityStore::userBySub(const std::string& sub) {
  auto db = pool_.acquire();
  auto st = db->prepare(selectOf(kUserColumns, "FROM identity_users WHERE sub = ?"));
  st.bind(1, sub);
  if (!st.step()) return std::nullopt;
  return readUser(st);
}

void IdentityStore::addUser(const IdentityUser& u) {
  auto db = pool_.acquire();
  Transaction tx(*db);
  {
    // Looked up first so that a taken address gives a clear error instead of a constraint failure.
    // The inner scope ends this statement before the insert is prepared.
    auto st = db->prepare("SELECT 1 FROM identity_users WHERE email = ?");
    st.bind(1, normalizeLogin(u.email));
    if (st.step()) throw std::invalid_argument("a user with the e-mail " + normalizeLogin(u.email) + " exists");
  }
  auto st = db->prepare(
      "INSERT INTO identity_users (sub, email, tenant_id, roles, dept_scope, salt_hex, verifier_hex,"
      " must_change_password, temporary_since, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  const std::string now = isoNow();
  // The values follow the column list above in order; the final two set created_at and updated_at
  // to the same moment.
  st.bindAll({u.sub, normalizeLogin(u.email), u.tenantId, joinClaimList(u.roles), joinClaimList(u.deptScope), u.saltHex,
              u.verifierHex, std::int64_t(u.mustChangePassword ? 1 : 0), u.temporarySince, now, now});
  st.step();
  tx.commit();
}

// Replaces the password and clears the temporary state in the same statement, so a chosen password
// is never left marked as temporary. Open sessions are not touched; ending them takes a separate
// revokeAllSessions.
void IdentityStore::setVerifier(const std::string& sub, const std::string& saltHex, const std::string& verifierHex) {
  auto db = pool_.acquire();
  auto st = db->prepare(
      "UPDATE identity_users SET salt_hex = ?, verifier_hex = ?, must_change_password = 0, temporary_since = 0,"
      " updated_at = ? WHERE sub = ?");
  st.bindAll({saltHex, verifierHex, isoNow(), sub});
  st.step();
}

// The counterpart of setVerifier: it sets must_change_password and records issuedAt, from which
// the password's age can be told. An issuedAt of 0 would mean no expiry.
void IdentityStore::setTemporaryVerifier(const std::string& sub, const std::string& saltHex, const std::string& verifierHex,
                                         std::int64_t issuedAt) {
  auto db = pool_.acquire();
  auto st = db->prepare(
      "UPDATE identity_users SET salt_hex = ?, verifier_hex = ?, must_change_password = 1, temporary_since = ?,"
      " updated_at = ? WHERE sub = ?");
  st.bindAll({saltHex, verifierHex, issuedAt, isoNow(), sub});
  st.step();
}

// Both lists are replaced as a whole, so pass the complete new roles and scopes, not just the
// additions.
void IdentityStore::setAccess(const std::string& sub, const std::vector<std::string>& roles,
                              const std::vector<std::string>& deptScope) {
  auto db = pool_.acquire();
  auto st = db->prepare("UPDATE identity_users SET roles = ?, dept_scope = ?, updated_at = ? WHERE sub = ?");
  st.bindAll({joinClaimList(roles), joinClaimList(deptScope), isoNow(), sub});
  st.step();
}

void IdentityStore::removeUser(const std::string& sub) {
  auto db = pool_.acquire();
  Transaction tx(*db);
  // The tables declare no foreign keys, so nothing cascades and each one is cleared by hand. A new
  // table keyed by sub needs its own line here.
  for (const char* sql : {"DELETE FROM identity_sessions WHERE sub = ?", "DELETE FROM identity_totp WHERE sub = ?",
                          "DELETE FROM identity_users WHERE sub = ?"}) {
    auto st = db->prepare(sql);
    st.bind(1, sub);
    st.step();
  }
  tx.commit();
}

// revoked_at and device_id are left NULL, so a session starts live and tied to no device;
// s.revoked is not written.
void IdentityStore::openSession(const IdentitySession& s, const std::string& refreshHash) {
  auto db = pool_.acquire();
  auto st = db->prepare("INSERT INTO identity_sessions (id, sub, refresh_hash, auth_time, expires_at) VALUES (?, ?, ?, ?, ?)");
  st.bindAll({s.id, s.sub, refreshHash, s.authTime, s.expiresAt});
  st.step();
}

// Expired and revoked sessions are returned as well, so the caller must check expiresAt and
// revoked before honouring one.
std::optional<IdentitySession> IdentityStore::sessionByRefreshHash(const std::string& refreshHash) {
  auto db = pool_.acquire();
  auto st = db->prepare(selectOf(kSessionColumns, "FROM identity_sessions WHERE refresh_hash = ?"));
  st.bind(1, refreshHash);
  if (!st.step()) return std::nullopt;
  return readSession(st);
}

std::optional<IdentitySession> IdentityStore::session(const std::string& id) {
  auto db = pool_.acquire();
  auto st = db->prepare(selectOf(kSessionColumns, "FROM identity_sessions WHERE id = ?"));
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return readSession(st);
}

// The IS NULL condition keeps the first revocation time when a session is revoked again.
void IdentityStore::revokeSession(const std::string& id, std::int64_t now) {
  auto db = pool_.acquire();
  auto st = db->prepare("UPDATE identity_sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL");
  st.bindAll({now, id});
  st.step();
}

void IdentityStore::revokeAllSessions(const std::string& sub, std::int64_t now) {
  auto db = pool_.acquire();
  auto st = db->prepare("UPDATE identity_sessions SET revoked_at = ? WHERE sub = ? AND revoked_at IS NULL");
  st.bindAll({now, sub});
  st.step();
}

void IdentityStore::bindSessionToDevice(const std::string& sessionId, const std::string& deviceId) {
  auto db = pool_.acquire();
  auto st = db->prepare("UPDATE identity_sessions SET device_id = ? WHERE id = ?");
  st.bindAll({deviceId, sessionId});
  st.step();
}

// Gives nullopt both for an unknown session and for one not bound to a device.
std::optional<std::string> IdentityStore::deviceOfSession(const std::string& sessionId) {
  auto db = pool_.acquire();
  auto st = db->prepare("SELECT device_id FROM identity_sessions WHERE id = ? AND device_id IS NOT NULL");
  st.bind(1, sessionId);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

// Sessions without a device hold NULL, which equals nothing in SQL, so they are not affected.
void IdentityStore::revokeDeviceSessions(const std::string& deviceId, std::int64_t now) {
  auto db = pool_.acquire();
  auto st = db->prepare("UPDATE identity_sessions SET revoked_at = ? WHERE device_id = ? AND revoked_at IS NULL");
  st.bindAll({now, deviceId});
  st.step();
}

// A row can exist with an empty sealedSecret: offerPendingTotp creates it before any code has been
// confirmed.
std::optional<TotpFactor> IdentityStore::totp(const std::string& sub) {
  auto db = pool_.acquire();
  auto st = db->prepare(
      "SELECT sealed_secret, sealed_pending, pending_since, enabled, preferred, last_step FROM identity_totp"
      " WHERE sub = ?");
  st.bind(1, sub);
  if (!st.step()) return std::nullopt;
  return TotpFactor{st.text(0), st.text(1), st.int64(2), st.int64(3) != 0, st.int64(4) != 0, st.int64(5)};
}

// With staleBefore 400, a pending secret from 700, or from exactly 400, is kept and returned,
// while one from 300 is replaced by `sealed`. Callers must show the user the returned secret, not
// the one they passed in. A verified secret stays in force meanwhile.
std::string IdentityStore::offerPendingTotp(const std::string& sub, const std::string& sealed, std::int64_t now,
                                            std::int64_t staleBefore) {
  auto db = pool_.acquire();
  Transaction tx(*db);
  {
    auto st = db->prepare(
        "INSERT INTO identity_totp (sub, sealed_pending, pending_since, updated_at) VALUES (?, ?, ?, ?)"
        " ON CONFLICT (sub) DO UPDATE SET sealed_pending = excluded.sealed_pending,"
        " pending_since = excluded.pending_since, updated_at = excluded.updated_at"
        " WHERE identity_totp.sealed_pending = '' OR identity_totp.pending_since < ?");
    st.bindAll({sub, sealed, now, isoNow(), staleBefore});
    st.step();
  }
  // Read in the same transaction as the upsert, so no other request can replace the secret in
  // between.
  auto st = db->prepare("SELECT sealed_pending FROM identity_totp WHERE sub = ?");
  st.bind(1, sub);
  std::string kept = st.step() ? st.text(0) : std::string();
  tx.commit();
  return kept;
}

// SET expressions see the row as it was before the update, so the pending secret is copied even
// though the same statement empties it. The factor is not switched on here; setTotpPreference does
// that. A user without a row also gives false.
bool IdentityStore::confirmTotp(const std::string& sub, std::int64_t step) {
  auto db = pool_.acquire();
  auto st = db->prepare(
      "UPDATE identity_totp SET sealed_secret = CASE WHEN sealed_pending <> '' THEN sealed_pending"
      " ELSE sealed_secret END, sealed_pending = '', last_step = ?, updated_at = ? WHERE sub = ? AND last_step < ?");
  st.bindAll({step, isoNow(), sub, step});
  st.step();
  return db->changes() > 0;
}

// Comparing and writing in one statement settles races: if last_step is 100 and two requests bring
// step 101, the first changes the row and the second matches nothing and gets false.
bool IdentityStore::useTotpStep(const std::string& sub, std::int64_t step) {
  auto db = pool_.acquire();
  auto st = db->prepare("UPDATE identity_totp SET last_step = ?, updated_at = ? WHERE sub = ? AND last_step < ?");
  st.bindAll({step, isoNow(), sub, step});
  st.step();
  // changes() belongs to the connection, so it must be read from the same one, straight after the
  // update.
  return db->changes() > 0;
}

void IdentityStore::setTotpPreference(const std::string& sub, bool enabled, bool preferred) {
  auto db = pool_.acquire();
  auto st = db->prepare("UPDATE identity_totp SET enabled = ?, preferred = ?, updated_at = ? WHERE sub = ?");
  // A factor that is not enabled cannot be preferred: enabled false with preferred true stores 0
  // and 0.
  st.bindAll({std::int64_t(enabled ? 1 : 0), std::int64_t(enabled && preferred ? 1 : 0), isoNow(), sub});
  st.step();
}

}  // namespace ledgrove::svc
