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

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  void bind(int index, const SqlValue& v);
  void bindAll(const std::vector<SqlValue>& values);
  bool step();  // true while a row is available
  void reset();
  int columns() const;
  std::string columnName(int i) const;
  SqlValue column(int i) const;
  std::int64_t int64(int i) const { return sqlite3_column_int64(stmt_.get(), i); }
  std::string text(int i) const;

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
  sqlite3* db_;
};

class Database {
 public:
  explicit Database(const std::filesystem::path& path);
  sqlite3* handle() const { return db_.get(); }
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql) { return Statement(db_.get(), sql); }
  std::int64_t changes() const { return sqlite3_changes64(db_.get()); }

 private:
  struct Close {
    void operator()(sqlite3* d) const { sqlite3_close_v2(d); }
  };
  std::unique_ptr<sqlite3, Close> db_;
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
  class WriteScope {
   public:
    explicit WriteScope(ConnectionPool& pool);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    void commit();

   private:
    ConnectionPool& pool_;
    Lease lease_;
    Transaction tx_;
  };
  // Whether this thread is inside a write scope of this pool.
  bool inWriteScope() const;

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Database>> idle_;
};

}  // namespace ledgrove::svc
