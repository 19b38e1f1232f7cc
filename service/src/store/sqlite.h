#pragma once
// Thin RAII layer over SQLite: one owner per handle, bound parameters only.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace ledgrove::svc {

using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

class SqliteError : public std::runtime_error {
 public:
  SqliteError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class Database;

// Moves on after every commit that changed the rows deciding whether a signed-in caller
// may still act (sessions, accounts, memberships): a cache of verified callers holds an
// answer only while this stays where it was when the answer was read.
std::uint64_t accessChanges();

// A prepared statement. One from Database::prepare is lent from the connection's cache and
// goes back to it, reset and unbound, when this handle ends.
class Statement {
 public:
  ~Statement();
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, const SqlValue& v);
  void bindAll(const std::vector<SqlValue>& values);
  bool step();  // true while a row is available
  void reset();
  int columns() const;
  SqlValue column(int i) const;
  std::int64_t int64(int i) const { return sqlite3_column_int64(stmt_, i); }
  double real(int i) const { return sqlite3_column_double(stmt_, i); }
  std::string text(int i) const;
  // SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT or SQLITE_BLOB
  int type(int i) const { return sqlite3_column_type(stmt_, i); }
  // The column's text in place, good until the statement steps on.
  std::string_view textView(int i) const;

 private:
  friend class Database;
  Statement(Database& db, sqlite3_stmt* stmt, bool* inUse);
  void release() noexcept;

  sqlite3_stmt* stmt_ = nullptr;
  Database* db_ = nullptr;
  bool* inUse_ = nullptr;  // the cache entry's flag when lent; null when this handle owns the statement
};

class Database {
 public:
  explicit Database(const std::filesystem::path& path);
  Database(Database&&) = delete;  // its hooks hold its address
  sqlite3* handle() const { return db_.get(); }
  void exec(std::string_view sql);
  // Prepared once per connection and reused: a statement whose text was prepared before on
  // this connection comes back from its cache (a second use while the first is still open
  // gets a statement of its own).
  Statement prepare(std::string_view sql);
  std::int64_t changes() const { return sqlite3_changes64(db_.get()); }
  std::size_t cachedStatements() const { return cache_.size(); }

  // The cache holds at most this many texts; statements built from varying text beyond it
  // are prepared for their one use.
  static constexpr std::size_t kCacheSize = 256;

 private:
  struct Close {
    void operator()(sqlite3* d) const { sqlite3_close_v2(d); }
  };
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  struct Cached {
    std::unique_ptr<sqlite3_stmt, Finalize> stmt;
    bool inUse = false;
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  friend class Statement;
  static void rowChanged(void* self, int op, const char* schema, const char* table, sqlite3_int64 rowid);
  static int waitWhileBusy(void* unused, int tries);
  // after a statement or a script: a commit that changed who may act moves accessChanges() on
  void settled();

  bool accessTouched_ = false;
  std::unique_ptr<sqlite3, Close> db_;
  // after the handle, so its statements are finalized before the handle closes
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
};

// BEGIN IMMEDIATE so that concurrent writers queue on the lock instead of failing
// half-way; rolls back unless committed. Inside a transaction already open on the
// connection it is a savepoint, so a store call joins the write scope around it.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool nested_ = false;
  bool done_ = false;
};

// A few connections shared by the request threads; WAL lets readers run beside a writer.
class ConnectionPool {
 public:
  ConnectionPool(std::filesystem::path path, std::size_t size);
  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Database> db) : pool_(&pool), db_(db.get()), owned_(std::move(db)) {}
    explicit Lease(Database& borrowed) : db_(&borrowed) {}
    Lease(Lease&& o) noexcept = default;
    ~Lease();
    Database& operator*() const { return *db_; }
    Database* operator->() const { return db_; }

   private:
    ConnectionPool* pool_ = nullptr;
    Database* db_;
    std::unique_ptr<Database> owned_;  // null for the write scope's connection, lent out
  };
  // Inside a write scope of this thread: that scope's connection.
  Lease acquire();
  const std::filesystem::path& path() const { return path_; }

  // One transaction for everything this thread does through the pool while the scope
  // lives: every acquire() gets the scope's connection, so a change and the audit entry
  // that records it land together or not at all. Rolls back unless committed; a scope
  // opened inside another is a savepoint of it.
  // The service's own writers take turns on the pool's writer lock rather than on SQLite's
  // busy wait, which sleeps whole milliseconds between tries while the file is held.
  class WriteScope {
   public:
    explicit WriteScope(ConnectionPool& pool);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    void commit();

   private:
    ConnectionPool& pool_;
    std::unique_lock<std::mutex> turn_;  // held by the outermost scope only; released after the transaction ends
    Lease lease_;
    Transaction tx_;
  };
  // Whether this thread is inside a write scope of this pool.
  bool inWriteScope() const;

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
  std::mutex writer_;
  std::vector<std::unique_ptr<Database>> idle_;
};

}  // namespace ledgrove::svc
