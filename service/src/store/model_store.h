#pragma once
// Rows of the declared models in SQLite: one table per model, one column per stored
// field. Column names come only from the declaration; values only travel as bound
// parameters. Every call is scoped to one tenant.
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "core/clock.h"
#include "model/introspection.h"
#include "store/sqlite.h"

namespace ledgrove::svc {

using Json = nlohmann::json;

// A row's text field, or "" when it is missing or not text.
inline std::string textOf(const Json& row, const char* field) {
  auto it = row.find(field);
  return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Where the next page starts: the last row's position in the listing order.
struct Cursor {
  std::int64_t seq = 0;
  Json sortValue;  // null when the listing has no sort field
};

struct PageRequest {
  Json filter;                                          // a coerced Model<M>FilterInput, or null
  std::vector<std::pair<std::string, Json>> keyEquals;  // partition key / relation key
  std::string sortField;                                // empty: insertion order
  Json sortCondition;                                   // a coerced key-condition input, or null
  bool descending = false;
  std::size_t limit = 100;
  std::optional<Cursor> after;
  // Stored fields to read (unknown names are ignored); empty reads them all. "id" and the
  // sort field are always read.
  std::vector<std::string> fields;
};

struct Page {
  std::vector<Json> rows;
  std::optional<Cursor> next;  // set when the page came back full
};

class ModelStore {
 public:
  // `clock` stamps the rows' createdAt / updatedAt.
  ModelStore(ConnectionPool& pool, const Introspection& model, Clock clock = {});

  // Applies the numbered migrations, then brings every model table up to the declaration.
  void migrate();

  std::optional<Json> get(const ModelDef& m, const std::string& tenant, const std::string& id);
  Page list(const ModelDef& m, const std::string& tenant, const PageRequest& req);
  // The same page handed over one statement row at a time, for a caller that writes its
  // answer straight from the columns: column 0 is the row's position, then the fields of
  // listedColumns(m, req) in order. `row` answers false to stop early (no next page then).
  // Returns where the next page starts when the page came back full.
  std::optional<Cursor> scan(const ModelDef& m, const std::string& tenant, const PageRequest& req,
                             const std::function<bool(const Statement&)>& row);
  // Where each page after the first of the tenant's rows in insertion order starts, for
  // pages of `pageSize` rows: the position of every pageSize-th row (of those `filter`, a
  // coerced Model<M>FilterInput or null, keeps).
  std::vector<Cursor> pageStarts(const ModelDef& m, const std::string& tenant, std::size_t pageSize,
                                 const Json& filter = nullptr);
  // Every row of the model in the tenant, read page by page (domain work over a whole set).
  std::vector<Json> listAll(const ModelDef& m, const std::string& tenant);
  Json create(const ModelDef& m, const std::string& tenant, const Json& input, const Json& condition);
  Json update(const ModelDef& m, const std::string& tenant, const Json& input, const Json& condition);
  Json remove(const ModelDef& m, const std::string& tenant, const std::string& id, const Json& condition);

  // Inserts a row as the service itself (seeding, domain handlers): no input rules.
  Json insertRaw(const ModelDef& m, const std::string& tenant, Json fields);

  // Per-tenant counters, e.g. request numbers per year, moved on by `by` in one statement;
  // returns the new value.
  std::int64_t nextCounter(const std::string& tenant, const std::string& name, std::int64_t by = 1);

  // Runs `work` in one transaction: every store call it makes (on this thread) lands
  // with the others or not at all. Nested calls are savepoints of the outer one.
  template <class Work>
  auto atomically(Work&& work) -> decltype(work()) {
    ConnectionPool::WriteScope scope(pool_);
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      scope.commit();
    } else {
      auto result = work();
      scope.commit();
      return result;
    }
  }
  bool inWriteScope() const { return pool_.inWriteScope(); }

  ConnectionPool& pool() { return pool_; }

  // The fields of the model its rows can be looked up by through an index (the id among them).
  const std::set<std::string>& indexedFields(const ModelDef& m) const;

 private:
  ConnectionPool& pool_;
  const Introspection& model_;
  Clock clock_;
  std::map<std::string, std::set<std::string>> indexed_;
};

// Exposed for the unit tests: the WHERE fragment of a filter, with its parameters.
struct SqlFragment {
  std::string sql;
  std::vector<SqlValue> params;
};
SqlFragment filterToSql(const ModelDef& m, const Json& filter);
// The stored fields a listing's statement reads, in column order after the position.
std::vector<const ModelField*> listedColumns(const ModelDef& m, const PageRequest& req);
// The statement a listing runs, with its parameters (the tests read its query plan);
// `indexed` names the fields an index serves (ModelStore::indexedFields).
SqlFragment listQuery(const ModelDef& m, const std::string& tenant, const PageRequest& req,
                      const std::set<std::string>& indexed = {});

}  // namespace ledgrove::svc
