/*
 * Runs SQL on pooled SQLite connections, with cached statements, nested transactions and a counter
 * of access changes. A leased connection prepares statements, and a cached handle goes back to the
 * connection when its statement ends. A write scope takes the pool's writer lock, leases a
 * connection, opens a transaction and registers the connection for its thread, so later leases on
 * that thread join the same transaction. Row changes in the tables that decide access set a flag,
 * which moves the process-wide counter once the connection is back in autocommit.
 */
#include "store/sqlite.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace ledgrove::svc {

namespace {
[[noreturn]] void fail(sqlite3* db, const std::string& what, int code) {
  throw SqliteError(what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(code)), code);
}
}  // namespace

namespace {
sqlite3_stmt* prepareText(sqlite3* db, std::string_view sql, unsigned flags = 0) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.data(), int(sql.size()), flags, &s, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(s);
    fail(db, "prepare", rc);
  }
  return s;
}
}  // namespace

// A non-null inUse marks a handle borrowed from the cache; with null the statement owns its handle
// and finalizes it.
Statement::Statement(Database& db, sqlite3_stmt* stmt, bool* inUse) : stmt_(stmt), db_(&db), inUse_(inUse) {}

Statement::~Statement() { release(); }

Statement::Statement(Statement&& o) noexcept : stmt_(o.stmt_), db_(o.db_), inUse_(o.inUse_) {
  o.stmt_ = nullptr;
  o.inUse_ = nullptr;
}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    release();
    stmt_ = std::exchange(o.stmt_, nullptr);
    db_ = o.db_;
    inUse_ = std::exchange(o.inUse_, nullptr);
  }
  return *this;
}

void Statement::release() noexcept {
  if (!stmt_) return;
  if (inUse_) {
    // back to the cache as a fresh one: no open read, no bound values
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *inUse_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  inUse_ = nullptr;
  db_->settled();  // a write's autocommit ends with its reset
}

void Statement::bind(int index, const SqlValue& v) {
  int rc = SQLITE_OK;
  sqlite3_stmt* s = stmt_;
  if (std::holds_alternative<std::nullptr_t>(v))
    rc = sqlite3_bind_null(s, index);
  else if (auto* i = std::get_if<std::int64_t>(&v))
    rc = sqlite3_bind_int64(s, index, *i);
  else if (auto* d = std::get_if<double>(&v))
    rc = sqlite3_bind_double(s, index, *d);
  else {
    const auto& t = std::get<std::string>(v);
    // SQLITE_TRANSIENT makes SQLite copy the text, so the value need not outlive this call.
    rc = sqlite3_bind_text64(s, index, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  }
  if (rc != SQLITE_OK) fail(db_->handle(), "bind", rc);
}

void Statement::bindAll(const std::vector<SqlValue>& values) {
  // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
  for (std::size_t i = 0; i < values.size(); ++i) bind(int(i + 1), values[i]);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    db_->settled();
    return false;
  }
  fail(db_->handle(), "step", rc);
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // A reset alone keeps the old values; after clearing, a parameter that is not bound again reads
  // as NULL.
  sqlite3_clear_bindings(stmt_);
}

int Statement::columns() const { return sqlite3_column_count(stmt_); }

SqlValue Statement::column(int i) const {
  sqlite3_stmt* s = stmt_;
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_NULL: return nullptr;
    case SQLITE_INTEGER: return std::int64_t(sqlite3_column_int64(s, i));
    case SQLITE_FLOAT: return sqlite3_column_double(s, i);
    default: return text(i);
  }
}

std::string Statement::text(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  if (!p) return {};
  // The length is asked for after the text, because fetching the text may convert the value and
  // change its byte count.
  return std::string(p, std::size_t(sqlite3_column_bytes(stmt_, i)));
}

// The view points into SQLite's own memory and ends with the next step, reset or release, so a
// caller that keeps the text must copy it.
std::string_view Statement::textView(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  if (!p) return {};
  return std::string_view(p, std::size_t(sqlite3_column_bytes(stmt_, i)));
}

Database::Database(const std::filesystem::path& path) {
  sqlite3* d = nullptr;
  // NOMUTEX leaves out SQLite's own locking, so a connection must be used by one thread at a time.
  int rc = sqlite3_open_v2(path.c_str(), &d, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // A failed open can still yield a handle, so it is owned before the check throws.
  db_.reset(d);
  if (rc != SQLITE_OK) fail(d, "open " + path.string(), rc);
  sqlite3_busy_handler(d, &Database::waitWhileBusy, nullptr);
  sqlite3_extended_result_codes(d, 1);
  sqlite3_update_hook(d, &Database::rowChanged, this);
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA foreign_keys=ON");
  exec("PRAGMA synchronous=NORMAL");
}

// Another connection holds the file: try again shortly, for up to ten seconds. A write
// takes well under a millisecond, so the waits start short and stay short.
int Database::waitWhileBusy(void*, int tries) {
  if (tries >= 10'000) return 0;                              // about ten seconds of 1 ms waits
  // Tries 0 to 4 wait 50, 100, 200, 400 and 800 µs; from try 5 on, 1600 is capped to 1000. The
  // inner min also keeps the shift from overflowing.
  const int wait = std::min(50 << std::min(tries, 5), 1000);  // 50 µs doubling to 1 ms
  std::this_thread::sleep_for(std::chrono::microseconds(wait));
  return 1;
}

Statement Database::prepare(std::string_view sql) {
  sqlite3* d = db_.get();
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    // A full cache evicts nothing: further SQL gets a one-off handle, finalized after use.
    if (cache_.size() >= kCacheSize) return Statement(*this, prepareText(d, sql), nullptr);
    std::unique_ptr<sqlite3_stmt, Finalize> fresh(prepareText(d, sql, SQLITE_PREPARE_PERSISTENT));
    it = cache_.emplace(std::string(sql), Cached{std::move(fresh), false}).first;
  } else if (it->second.inUse) {
    // The same SQL is still being read through the cached handle, so this use needs a handle of
    // its own.
    return Statement(*this, prepareText(d, sql), nullptr);
  }
  it->second.inUse = true;
  // The statement keeps a pointer to the entry's flag, so the entry must stay in place while the
  // statement lives.
  return Statement(*this, it->second.stmt.get(), &it->second.inUse);
}

namespace {
std::atomic<std::uint64_t> gAccessChanges{0};

// The tables that decide whether a signed-in caller may still act.
bool decidesAccess(const char* table) {
  return std::strcmp(table, "identity_sessions") == 0 || std::strcmp(table, "identity_users") == 0 ||
         std::strcmp(table, "m_Membership") == 0;
}
}  // namespace

std::uint64_t accessChanges() { return gAccessChanges.load(std::memory_order_acquire); }

// SQLite calls this while the statement is still running and forbids using the connection here, so
// it only sets a flag for settled() to act on.
void Database::rowChanged(void* self, int, const char*, const char* table, sqlite3_int64) {
  if (decidesAccess(table)) static_cast<Database*>(self)->accessTouched_ = true;
}

void Database::settled() {
  // moved on only once the change is committed (a rolled-back one moves it on for nothing)
  if (accessTouched_ && sqlite3_get_autocommit(db_.get())) {
    accessTouched_ = false;
    gAccessChanges.fetch_add(1, std::memory_order_acq_rel);
  }
}

void Database::exec(std::string_view sql) {
  char* msg = nullptr;
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
  std::string s(sql);
  int rc = sqlite3_exec(db_.get(), s.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    std::string m = msg ? msg : sqlite3_errstr(rc);
    sqlite3_free(msg);
    // Earlier statements in the same text may have committed before the one that failed.
    settled();
    throw SqliteError("exec: " + m, rc);
  }
  settled();
}

Transaction::Transaction(Database& db) : db_(db), nested_(sqlite3_get_autocommit(db.handle()) == 0) {
  // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
  // not at the first write. Deeper levels can share one savepoint name, since SQLite acts on the
  // newest one.
  db_.exec(nested_ ? "SAVEPOINT ledgrove_nested" : "BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (!done_) {
    try {
      if (nested_) {
        db_.exec("ROLLBACK TO ledgrove_nested");
        // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE removes it.
        db_.exec("RELEASE ledgrove_nested");
      } else {
        db_.exec("ROLLBACK");
      }
    } catch (...) {
      // the connection reports the failure on its next use
    }
  }
}

void Transaction::commit() {
  db_.exec(nested_ ? "RELEASE ledgrove_nested" : "COMMIT");
  // Set only after the commit succeeds, so a commit that throws is still rolled back by the
  // destructor.
  done_ = true;
}

namespace {
// The write scopes open on this thread, innermost last: which pool, which connection.
thread_local std::vector<std::pair<const ConnectionPool*, Database*>> tWriteScopes;

Database* scopeConnection(const ConnectionPool* pool) {
  // The pool is compared too, so scopes of two pools open on one thread do not mix.
  for (auto it = tWriteScopes.rbegin(); it != tWriteScopes.rend(); ++it)
    if (it->first == pool) return it->second;
  return nullptr;
}
}  // namespace

ConnectionPool::ConnectionPool(std::filesystem::path path, std::size_t size) : path_(std::move(path)) {
  for (std::size_t i = 0; i < size; ++i) idle_.push_back(std::make_unique<Database>(path_));
}

ConnectionPool::Lease ConnectionPool::acquire() {
  if (Database* scoped = scopeConnection(this)) return Lease(*scoped);
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto db = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(db));
    }
  }
  // With no idle connection a new one is opened outside the lock. It joins the idle list when
  // returned, so the pool can grow past its starting size.
  return Lease(*this, std::make_unique<Database>(path_));
}

bool ConnectionPool::inWriteScope() const { return scopeConnection(this) != nullptr; }

ConnectionPool::Lease::~Lease() {
  // A lease on a write scope's connection owns nothing, and the connection stays with the scope.
  if (!owned_ || !pool_) return;
  std::lock_guard lock(pool_->mutex_);
  pool_->idle_.push_back(std::move(owned_));
}

// An inner scope skips the lock, which this thread already holds and cannot take twice. Its lease
// then finds the outer connection, and its transaction becomes a savepoint there.
ConnectionPool::WriteScope::WriteScope(ConnectionPool& pool)
    : pool_(pool),
      turn_(scopeConnection(&pool) ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(pool.writer_)),
      lease_(pool.acquire()),
      tx_(*lease_) {
  // Registered last, so a transaction that fails to begin leaves no entry behind.
  tWriteScopes.emplace_back(&pool_, &*lease_);
}

ConnectionPool::WriteScope::~WriteScope() {
  // the scope's entry goes before the transaction ends (members are destroyed after this body)
  for (auto it = tWriteScopes.rbegin(); it != tWriteScopes.rend(); ++it)
    if (it->first == &pool_) {
      // A reverse iterator's base() is one past its element, so the step forward is needed: with
      // entries A, B and a match on B, it erases B.
      tWriteScopes.erase(std::next(it).base());
      break;
    }
}

// For an inner scope this only releases the savepoint; the changes are committed when the
// outermost scope commits.
void ConnectionPool::WriteScope::commit() { tx_.commit(); }

}  // namespace ledgrove::svc
