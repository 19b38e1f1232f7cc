#include "store/model_store.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "core/error.h"
#include "core/util.h"

namespace ledgrove::svc {

namespace {

std::string scalarOf(const ModelField& f) { return f.type.scalar.empty() ? "String" : f.type.scalar; }

// Declared names are plain identifiers; anything else never reaches SQL.
std::string ident(const std::string& name) {
  if (name.empty()) throw std::logic_error("empty identifier");
  for (char c : name)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
      throw std::logic_error("identifier not allowed: " + name);
  return "\"" + name + "\"";
}

std::string table(const ModelDef& m) { return ident("m_" + m.name); }

std::vector<const ModelField*> storedFields(const ModelDef& m) {
  std::vector<const ModelField*> out;
  for (const auto& f : m.fields)
    if (f.isStored()) out.push_back(&f);
  return out;
}

const ModelField& storedField(const ModelDef& m, const std::string& name) {
  const ModelField* f = m.field(name);
  if (!f || !f->isStored()) throw badInput("unknown field " + name + " on " + m.name);
  return *f;
}

std::string sqlType(const ModelField& f) {
  if (f.isArray) return "TEXT";
  switch (storageOf(scalarOf(f))) {
    case Storage::Integer:
    case Storage::Boolean: return "INTEGER";
    case Storage::Real: return "REAL";
    case Storage::Text: return "TEXT";
  }
  return "TEXT";
}

// A scalar (list element or whole value) as SQLite stores it.
SqlValue toSql(const ModelField& f, const Json& v) {
  if (v.is_null()) return nullptr;
  if (f.isArray) return v.dump(-1, ' ', false, Json::error_handler_t::replace);
  switch (storageOf(scalarOf(f))) {
    case Storage::Boolean: return std::int64_t(v.get<bool>() ? 1 : 0);
    case Storage::Integer: return v.get<std::int64_t>();
    case Storage::Real: return v.get<double>();
    case Storage::Text: return v.is_string() ? v.get<std::string>() : v.dump();
  }
  return nullptr;
}

// A single element compared against a column: lists compare element-wise elsewhere.
SqlValue scalarToSql(const ModelField& f, const Json& v) {
  if (v.is_null()) return nullptr;
  switch (storageOf(scalarOf(f))) {
    case Storage::Boolean: return std::int64_t(v.get<bool>() ? 1 : 0);
    case Storage::Integer:
      if (!v.is_number()) throw badInput("expected a number for " + f.name);
      return v.get<std::int64_t>();
    case Storage::Real:
      if (!v.is_number()) throw badInput("expected a number for " + f.name);
      return v.get<double>();
    case Storage::Text: return v.is_string() ? v.get<std::string>() : v.dump();
  }
  return nullptr;
}

Json fromSql(const ModelField& f, const SqlValue& v) {
  if (std::holds_alternative<std::nullptr_t>(v)) return nullptr;
  if (f.isArray) {
    const auto* s = std::get_if<std::string>(&v);
    if (!s) return nullptr;
    Json parsed = Json::parse(*s, nullptr, false);
    return parsed.is_array() ? parsed : Json(nullptr);
  }
  switch (storageOf(scalarOf(f))) {
    case Storage::Boolean:
      if (auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
      return nullptr;
    case Storage::Integer:
      if (auto* i = std::get_if<std::int64_t>(&v)) return *i;
      if (auto* d = std::get_if<double>(&v)) return std::int64_t(*d);
      return nullptr;
    case Storage::Real:
      if (auto* d = std::get_if<double>(&v)) return *d;
      if (auto* i = std::get_if<std::int64_t>(&v)) return double(*i);
      return nullptr;
    case Storage::Text:
      if (auto* s = std::get_if<std::string>(&v)) return *s;
      if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
      return nullptr;
  }
  return nullptr;
}

std::string selectList(const std::vector<const ModelField*>& fields) {
  std::string cols = "_seq";
  for (const auto* f : fields) cols += ", " + ident(f->name);
  return cols;
}

std::string selectList(const ModelDef& m) { return selectList(storedFields(m)); }

// The stored fields a listing reads: those asked for (in declaration order, so one selection
// gives one statement text), with the id and the sort key always among them.
std::vector<const ModelField*> listedFields(const ModelDef& m, const PageRequest& req) {
  std::vector<const ModelField*> all = storedFields(m);
  if (req.fields.empty()) return all;
  std::vector<const ModelField*> out;
  for (const auto* f : all)
    if (f->name == "id" || f->name == req.sortField ||
        std::find(req.fields.begin(), req.fields.end(), f->name) != req.fields.end())
      out.push_back(f);
  return out;
}

struct Scope {
  std::string sql;
  SqlValue param;
};

// Tenant rows are their own scope; every other model carries its tenant's id.
Scope scopeOf(const ModelDef& m, const std::string& tenant) {
  if (tenant.empty()) throw notAuthorized(m.name, "tenant");
  if (m.tenantScoped()) return {"\"tenantId\" = ?", tenant};
  if (m.name == "Tenant") return {"\"id\" = ?", tenant};
  throw std::logic_error(m.name + " has no tenant scope");
}

std::pair<std::int64_t, Json> readRow(const std::vector<const ModelField*>& fields, const Statement& st) {
  Json row = Json::object();
  std::int64_t seq = st.int64(0);
  int col = 1;
  for (const auto* f : fields) {
    Json v = fromSql(*f, st.column(col++));
    if (!v.is_null()) row[f->name] = std::move(v);
  }
  return {seq, std::move(row)};
}

std::pair<std::int64_t, Json> readRow(const ModelDef& m, const Statement& st) { return readRow(storedFields(m), st); }

std::size_t charCount(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

class FilterBuilder {
 public:
  explicit FilterBuilder(const ModelDef& m) : m_(m) {}

  std::string build(const Json& filter, std::vector<SqlValue>& params) {
    params_ = &params;
    return group(filter, 0, false);
  }

  // Conditions on one column, from a field input or a key-condition input. Outside a NOT an
  // unknown comparison drops the row as a false one does, so the comparison stays bare and
  // an index on the column can serve it.
  std::string conditions(const ModelField& f, const std::string& column, const Json& conds, bool negated = false) {
    if (!conds.is_object()) throw badInput("condition on " + f.name + " must be an object");
    std::vector<std::string> parts;
    // under a NOT, a comparison with a missing value is false, never unknown, so NOT keeps such rows
    for (const auto& [op, v] : conds.items()) {
      std::string c = condition(f, column, op, v, negated);
      parts.push_back(negated ? "COALESCE(" + c + ", 0)" : std::move(c));
    }
    return join(parts, " AND ", "1");
  }

  std::vector<SqlValue>* params_ = nullptr;

 private:
  static std::string join(const std::vector<std::string>& parts, const char* sep, const char* empty) {
    if (parts.empty()) return empty;
    std::string out = "(";
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i) out += sep;
      out += parts[i];
    }
    return out + ")";
  }

  std::string group(const Json& filter, int depth, bool negated) {
    if (depth > 32) throw badInput("filter is nested too deeply");
    if (filter.is_null()) return "1";
    if (!filter.is_object()) throw badInput("filter must be an object");
    std::vector<std::string> parts;
    for (const auto& [key, v] : filter.items()) {
      if (key == "and" || key == "or") {
        if (v.is_null()) continue;
        std::vector<std::string> sub;
        for (const auto& item : v) sub.push_back(group(item, depth + 1, negated));
        parts.push_back(join(sub, key == "and" ? " AND " : " OR ", key == "and" ? "1" : "0"));
      } else if (key == "not") {
        if (!v.is_null()) parts.push_back("NOT " + group(v, depth + 1, true));
      } else {
        const ModelField& f = storedField(m_, key);
        if (!v.is_null()) parts.push_back(conditions(f, ident(f.name), v, negated));
      }
    }
    return join(parts, " AND ", "1");
  }

  std::string bind(SqlValue v) {
    params_->push_back(std::move(v));
    return "?";
  }

  std::string compare(const ModelField& f, const std::string& col, const char* op, const Json& v) {
    if (v.is_null()) throw badInput(std::string("cannot compare ") + f.name + " with null");
    return "(" + col + " " + op + " " + bind(scalarToSql(f, v)) + ")";
  }

  std::string condition(const ModelField& f, const std::string& col, const std::string& op, const Json& v, bool negated) {
    if (op == "eq") {
      if (v.is_null()) return "(" + col + " IS NULL)";
      if (f.isArray) return "(" + col + " = " + bind(toSql(f, v)) + ")";
      return compare(f, col, "=", v);
    }
    if (op == "ne") {
      if (v.is_null()) return "(" + col + " IS NOT NULL)";
      return "(" + col + " IS NOT " + bind(f.isArray ? toSql(f, v) : scalarToSql(f, v)) + ")";
    }
    if (op == "gt") return compare(f, col, ">", v);
    if (op == "ge") return compare(f, col, ">=", v);
    if (op == "lt") return compare(f, col, "<", v);
    if (op == "le") return compare(f, col, "<=", v);
    if (op == "between") {
      if (!v.is_array() || v.size() != 2 || v[0].is_null() || v[1].is_null())
        throw badInput("between on " + f.name + " needs two values");
      std::string lo = bind(scalarToSql(f, v[0]));
      std::string hi = bind(scalarToSql(f, v[1]));
      return "(" + col + " BETWEEN " + lo + " AND " + hi + ")";
    }
    if (op == "beginsWith") {
      if (!v.is_string()) throw badInput("beginsWith on " + f.name + " needs text");
      const std::string& s = v.get_ref<const std::string&>();
      std::string len = bind(std::int64_t(charCount(s)));
      return "(substr(" + col + ", 1, " + len + ") = " + bind(s) + ")";
    }
    if (op == "contains" || op == "notContains") {
      if (v.is_null()) throw badInput(op + " on " + f.name + " needs a value");
      std::string test =
          f.isArray ? "EXISTS (SELECT 1 FROM json_each(" + col + ") WHERE json_each.value = " + bind(scalarToSql(f, v)) + ")"
                    : "(instr(" + col + ", " + bind(v.is_string() ? v.get<std::string>() : v.dump()) + ") > 0)";
      return op == "contains" ? test : "(" + col + " IS NOT NULL AND NOT " + test + ")";
    }
    if (op == "in") {
      if (!v.is_array()) throw badInput("in on " + f.name + " needs a list");
      if (v.size() > 100) throw badInput("in on " + f.name + " takes at most 100 values");
      if (v.empty()) return "0";
      std::string list;
      for (const auto& item : v) list += (list.empty() ? "" : ", ") + bind(scalarToSql(f, item));
      return "(" + col + " IN (" + list + "))";
    }
    if (op == "attributeExists") {
      if (!v.is_boolean()) throw badInput("attributeExists needs a Boolean");
      return "(" + col + (v.get<bool>() ? " IS NOT NULL)" : " IS NULL)");
    }
    if (op == "size") {
      std::string expr = f.isArray ? "json_array_length(" + col + ")" : "length(" + col + ")";
      static const ModelField sizeField = [] {
        ModelField s;
        s.name = "size";
        s.type.scalar = "Int";
        return s;
      }();
      return conditions(sizeField, expr, v, negated);
    }
    throw badInput("unknown filter operator " + op);
  }

  const ModelDef& m_;
};

std::optional<Json> fetchById(Database& db, const ModelDef& m, const Scope& scope, const std::string& id,
                              std::int64_t* seqOut = nullptr) {
  auto st = db.prepare("SELECT " + selectList(m) + " FROM " + table(m) + " WHERE \"id\" = ? AND " + scope.sql);
  st.bind(1, id);
  st.bind(2, scope.param);
  if (!st.step()) return std::nullopt;
  auto [seq, row] = readRow(m, st);
  if (seqOut) *seqOut = seq;
  return row;
}

// A condition holds on the stored row (or, for a create, on an empty one).
bool conditionHolds(Database& db, const ModelDef& m, std::optional<std::int64_t> seq, const Json& condition) {
  if (condition.is_null()) return true;
  std::vector<SqlValue> params;
  std::string where = FilterBuilder(m).build(condition, params);
  std::string from;
  if (seq) {
    from = table(m) + " WHERE _seq = ? AND ";
    params.insert(params.begin(), *seq);
  } else {
    std::string nulls;
    for (const auto* f : storedFields(m)) nulls += (nulls.empty() ? "" : ", ") + std::string("NULL AS ") + ident(f->name);
    from = "(SELECT " + nulls + ") WHERE ";
  }
  auto st = db.prepare("SELECT 1 FROM " + from + where);
  st.bindAll(params);
  return st.step();
}

void checkTenantField(const ModelDef& m, const Json& input, const std::string& tenant) {
  auto it = input.find(m.tenantScoped() ? "tenantId" : "");
  if (it != input.end() && !it->is_null() && *it != tenant)
    throw ServiceError(ErrorKind::Unauthorized, "Not Authorized to write tenantId of another tenant on " + m.name,
                       "Unauthorized");
}

struct Migration {
  int version;
  const char* sql;
};

// Numbered, append-only: a shipped step is never edited, only followed by another.
const Migration kMigrations[] = {
    {1,
     "CREATE TABLE counters (tenantId TEXT NOT NULL, name TEXT NOT NULL, value INTEGER NOT NULL,"
     " PRIMARY KEY (tenantId, name))"},
    // what a release package holds beyond its model row, and the requesters' one-click links
    {2,
     "CREATE TABLE release_contents (tenantId TEXT NOT NULL, releaseId TEXT NOT NULL, fileIdsJson TEXT NOT NULL,"
     " feeId TEXT, correctingAppealId TEXT, correctedReleaseOf TEXT, PRIMARY KEY (tenantId, releaseId));"
     "CREATE TABLE release_links (id TEXT PRIMARY KEY, tenantId TEXT NOT NULL, releaseId TEXT NOT NULL,"
     " email TEXT NOT NULL, secretHash TEXT NOT NULL, expiresAt INTEGER NOT NULL, createdAt TEXT NOT NULL)"},
};

// A file's state has no index of its own: each state holds much of the table, and with one
// the planner takes it over a narrower one beside it (copies of the same bytes in a decided
// state), sorting every decided file of the tenant.
const std::pair<const char*, const char*> kLookupKeys[] = {
    {"Request", "displayId"},  {"Requester", "email"},  {"Department", "slug"},       {"WorkOrder", "deptId"},
    {"FileNode", "requestId"}, {"Letter", "requestId"}, {"FileNode", "parentFileId"}, {"FileNode", "contentHash"},
};

// Every (model, field) the store keeps a (scope, field, _seq) index for outside the declared
// indexes: relation keys, looked up from the parent side, and the fields above.
std::vector<std::pair<const ModelDef*, std::string>> fieldLookups(const Introspection& model) {
  std::vector<std::pair<const ModelDef*, std::string>> out;
  for (const auto& m : model.models)
    for (const auto& f : m.fields)
      if (f.relation == Relation::HasMany || f.relation == Relation::HasOne)
        out.emplace_back(model.model(f.type.model), f.associatedWith.at(0));
  for (const auto& [modelName, key] : kLookupKeys) {
    const ModelDef* m = model.model(modelName);
    if (!m || !m->field(key)) throw std::logic_error(std::string("no field ") + key + " on " + modelName + " to index");
    out.emplace_back(m, key);
  }
  return out;
}

// The indexed fields a filter names rows by: an `in` term, or an `or` of `eq` terms on one
// field, among the terms every row must meet.
void namedByIndex(const Json& filter, const std::set<std::string>& indexed, std::set<std::string>& out, int depth = 0) {
  if (!filter.is_object() || depth > 32) return;
  for (const auto& [key, v] : filter.items()) {
    if (key == "and" && v.is_array()) {
      for (const auto& item : v) namedByIndex(item, indexed, out, depth + 1);
    } else if (key == "or" && v.is_array() && !v.empty()) {
      std::string field;
      bool eqs = true;
      for (const auto& item : v) {
        const bool oneEq = item.is_object() && item.size() == 1 && item.begin()->is_object() && item.begin()->size() == 1 &&
                           item.begin()->contains("eq") && !(*item.begin())["eq"].is_null();
        if (!oneEq || (!field.empty() && item.begin().key() != field)) {
          eqs = false;
          break;
        }
        field = item.begin().key();
      }
      if (eqs && indexed.count(field)) out.insert(field);
    } else if (key != "not" && key != "or" && v.is_object() && indexed.count(key)) {
      auto in = v.find("in");
      if (in != v.end() && in->is_array() && !in->empty()) out.insert(key);
    }
  }
}

}  // namespace

SqlFragment filterToSql(const ModelDef& m, const Json& filter) {
  SqlFragment out;
  out.sql = FilterBuilder(m).build(filter, out.params);
  return out;
}

ModelStore::ModelStore(ConnectionPool& pool, const Introspection& model, Clock clock)
    : pool_(pool), model_(model), clock_(std::move(clock)) {
  for (const auto& m : model_.models) {
    indexed_[m.name].insert("id");
    for (const auto& idx : m.indexes) indexed_[m.name].insert(idx.partitionKey);
  }
  for (const auto& [m, key] : fieldLookups(model_)) indexed_[m->name].insert(key);
  // the tenant's own id is the scope of every listing, not a way to name a few rows
  for (auto& [name, fields] : indexed_) fields.erase("tenantId");
}

const std::set<std::string>& ModelStore::indexedFields(const ModelDef& m) const {
  static const std::set<std::string> none;
  auto it = indexed_.find(m.name);
  return it == indexed_.end() ? none : it->second;
}

void ModelStore::migrate() {
  auto db = pool_.acquire();
  Transaction tx(*db);
  db->exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)");
  int current = 0;
  {
    auto st = db->prepare("SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
    if (st.step()) current = int(st.int64(0));
  }
  for (const auto& mig : kMigrations) {
    if (mig.version <= current) continue;
    db->exec(mig.sql);
    auto st = db->prepare("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)");
    st.bind(1, std::int64_t(mig.version));
    st.bind(2, clock_.iso());
    st.step();
  }
  // model tables follow the declaration: new fields become new columns
  for (const auto& m : model_.models) {
    std::string ddl = "CREATE TABLE IF NOT EXISTS " + table(m) + " (_seq INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const auto* f : storedFields(m))
      ddl += ", " + ident(f->name) + " " + sqlType(*f) + (f->name == "id" ? " NOT NULL UNIQUE" : "");
    db->exec(ddl + ")");
    std::set<std::string> have;
    {
      auto st = db->prepare("SELECT name FROM pragma_table_info(?)");
      st.bind(1, "m_" + m.name);
      while (st.step()) have.insert(st.text(0));
    }
    for (const auto* f : storedFields(m))
      if (!have.count(f->name)) db->exec("ALTER TABLE " + table(m) + " ADD COLUMN " + ident(f->name) + " " + sqlType(*f));
    const std::string scopeField = m.tenantScoped() ? "tenantId" : "id";
    auto index = [&](const std::string& name, const std::vector<std::string>& fields) {
      const std::string indexName = "ix_" + m.name + "_" + name;
      std::vector<std::string> have;
      {
        auto st = db->prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
        st.bind(1, indexName);
        while (st.step()) have.push_back(st.text(0));
      }
      // one made by an earlier build over other columns is made again
      if (!have.empty() && have != fields) db->exec("DROP INDEX " + ident(indexName));
      std::string cols;
      for (const auto& f : fields) cols += (cols.empty() ? "" : ", ") + (f == "_seq" ? f : ident(f));
      db->exec("CREATE INDEX IF NOT EXISTS " + ident(indexName) + " ON " + table(m) + " (" + cols + ")");
    };
    index("scope", {scopeField, "_seq"});
    for (const auto& idx : m.indexes) {
      // a tenant-wide index does not name the tenant twice: the planner would count the
      // column's equality twice and prefer it to a narrower index (a request's events)
      std::vector<std::string> fields{scopeField};
      if (idx.partitionKey != scopeField) fields.push_back(idx.partitionKey);
      for (const auto& sk : idx.sortKeys) fields.push_back(sk);
      fields.push_back("_seq");
      index(idx.name, fields);
    }
  }
  // relation keys, looked up from the parent side, and the fields the service finds rows by
  // outside a declared index (a request by its reference, a requester by address, a
  // department by slug, a department's orders, a request's files, a container's items,
  // copies of the same bytes)
  for (const auto& [m, key] : fieldLookups(model_))
    db->exec("CREATE INDEX IF NOT EXISTS " + ident("ix_" + m->name + "_by_" + key) + " ON " + table(*m) + " (" +
             (m->tenantScoped() ? "\"tenantId\"" : "\"id\"") + ", " + ident(key) + ", _seq)");
  tx.commit();
}

std::optional<Json> ModelStore::get(const ModelDef& m, const std::string& tenant, const std::string& id) {
  auto db = pool_.acquire();
  return fetchById(*db, m, scopeOf(m, tenant), id);
}

std::vector<Json> ModelStore::listAll(const ModelDef& m, const std::string& tenant) {
  std::vector<Json> rows;
  PageRequest req;
  req.limit = 500;
  for (;;) {
    Page page = list(m, tenant, req);
    for (auto& r : page.rows) rows.push_back(std::move(r));
    if (!page.next) break;
    req.after = page.next;
  }
  return rows;
}

std::vector<Cursor> ModelStore::pageStarts(const ModelDef& m, const std::string& tenant, std::size_t pageSize,
                                           const Json& filter) {
  if (pageSize == 0) throw std::logic_error("page size 0");
  Scope scope = scopeOf(m, tenant);
  std::vector<SqlValue> params{scope.param};
  // without a filter along the scope index alone, no row read; with one, a single pass
  // over the tenant's rows testing it, as the listing's own pages make together
  std::string where = scope.sql;
  if (!filter.is_null()) {
    SqlFragment f = filterToSql(m, filter);
    where += " AND " + f.sql;
    params.insert(params.end(), f.params.begin(), f.params.end());
  }
  params.push_back(std::int64_t(pageSize));
  auto db = pool_.acquire();
  auto st = db->prepare("SELECT _seq FROM (SELECT _seq, row_number() OVER (ORDER BY _seq) AS n FROM " + table(m) + " WHERE " +
                        where + ") WHERE n % ? = 0 ORDER BY _seq");
  st.bindAll(params);
  std::vector<Cursor> starts;
  while (st.step()) starts.push_back(Cursor{st.int64(0), Json(nullptr)});
  return starts;
}

SqlFragment listQuery(const ModelDef& m, const std::string& tenant, const PageRequest& req,
                      const std::set<std::string>& indexed) {
  const ModelField* sort = req.sortField.empty() ? nullptr : &storedField(m, req.sortField);
  // Rows named by an index: left to itself SQLite walks the scope index to skip sorting and
  // tests every row of the tenant. On the first page "+_seq" keeps the order off that index,
  // so the named rows are looked up and sorted (ids through their own unique index, hence
  // "+" on the scope column too: the tenant is then checked on each row found). A later page
  // (only when the first came back full) continues along the scope index from where it
  // ended, so many matches never cost more than one further pass. Rows and order are the
  // same either way.
  std::set<std::string> named;
  if (!sort && !req.after) namedByIndex(req.filter, indexed, named);
  const std::string seq = named.empty() ? "_seq" : "+_seq";
  Scope scope = scopeOf(m, tenant);
  std::vector<SqlValue> params{scope.param};
  std::string where = (named.count("id") && m.tenantScoped() ? "+" : "") + scope.sql;
  FilterBuilder fb(m);
  fb.params_ = &params;
  for (const auto& [field, value] : req.keyEquals) {
    const ModelField& f = storedField(m, field);
    if (value.is_null()) throw badInput("key " + field + " cannot be null");
    where += " AND " + ident(f.name) + " = ?";
    params.push_back(scalarToSql(f, value));
  }
  if (sort) {
    where += " AND " + ident(sort->name) + " IS NOT NULL";  // rows without the key are not in the index
    if (!req.sortCondition.is_null()) where += " AND " + fb.conditions(*sort, ident(sort->name), req.sortCondition);
  }
  {
    std::vector<SqlValue> fp;
    std::string f = FilterBuilder(m).build(req.filter, fp);
    where += " AND " + f;
    params.insert(params.end(), fp.begin(), fp.end());
  }
  const char* cmp = req.descending ? "<" : ">";
  if (req.after) {
    if (sort) {
      SqlValue sv = scalarToSql(*sort, req.after->sortValue);
      where += " AND (" + ident(sort->name) + " " + cmp + " ? OR (" + ident(sort->name) + " = ? AND _seq " + cmp + " ?))";
      params.push_back(sv);
      params.push_back(sv);
      params.push_back(req.after->seq);
    } else {
      where += std::string(" AND _seq ") + cmp + " ?";
      params.push_back(req.after->seq);
    }
  }
  const char* dir = req.descending ? " DESC" : " ASC";
  std::string order = sort ? ident(sort->name) + dir + ", _seq" + dir : seq + dir;
  params.push_back(std::int64_t(req.limit));
  return {
      "SELECT " + selectList(listedFields(m, req)) + " FROM " + table(m) + " WHERE " + where + " ORDER BY " + order + " LIMIT ?",
      std::move(params)};
}

std::vector<const ModelField*> listedColumns(const ModelDef& m, const PageRequest& req) { return listedFields(m, req); }

std::optional<Cursor> ModelStore::scan(const ModelDef& m, const std::string& tenant, const PageRequest& req,
                                       const std::function<bool(const Statement&)>& row) {
  const ModelField* sort = req.sortField.empty() ? nullptr : &storedField(m, req.sortField);
  SqlFragment query = listQuery(m, tenant, req, indexedFields(m));
  auto db = pool_.acquire();
  auto st = db->prepare(query.sql);
  st.bindAll(query.params);
  const std::vector<const ModelField*> fields = listedFields(m, req);
  std::size_t count = 0;
  std::optional<Cursor> next;
  while (st.step()) {
    if (!row(st)) return std::nullopt;
    // a full page may have more behind it; the caller finds out with the next token
    if (++count == req.limit) {
      Cursor c;
      c.seq = st.int64(0);
      if (sort) {
        const auto at = std::find(fields.begin(), fields.end(), sort) - fields.begin();
        c.sortValue = fromSql(*sort, st.column(int(at) + 1));
      }
      next = c;
    }
  }
  return next;
}

Page ModelStore::list(const ModelDef& m, const std::string& tenant, const PageRequest& req) {
  const std::vector<const ModelField*> fields = listedFields(m, req);
  Page page;
  page.next = scan(m, tenant, req, [&](const Statement& st) {
    page.rows.push_back(readRow(fields, st).second);
    return true;
  });
  return page;
}

Json ModelStore::insertRaw(const ModelDef& m, const std::string& tenant, Json fields) {
  auto db = pool_.acquire();
  Transaction tx(*db);
  if (!fields.contains("id")) fields["id"] = uuidV4();
  if (m.tenantScoped())
    fields["tenantId"] = tenant;
  else if (m.name == "Tenant")
    fields["id"] = tenant;
  std::string now = clock_.iso();
  if (!fields.contains("createdAt")) fields["createdAt"] = now;
  fields["updatedAt"] = now;
  std::string cols, marks;
  std::vector<SqlValue> params;
  for (const auto& [k, v] : fields.items()) {
    const ModelField& f = storedField(m, k);
    cols += (cols.empty() ? "" : ", ") + ident(f.name);
    marks += marks.empty() ? "?" : ", ?";
    params.push_back(toSql(f, v));
  }
  auto st = db->prepare("INSERT INTO " + table(m) + " (" + cols + ") VALUES (" + marks + ")");
  st.bindAll(params);
  st.step();
  auto row = fetchById(*db, m, scopeOf(m, tenant), fields["id"].get<std::string>());
  tx.commit();
  return *row;
}

Json ModelStore::create(const ModelDef& m, const std::string& tenant, const Json& input, const Json& condition) {
  checkTenantField(m, input, tenant);
  Json fields = Json::object();
  for (const auto& [k, v] : input.items()) {
    const ModelField& f = storedField(m, k);
    // the service issues identity and timestamps
    if (f.isReadOnly || k == "id") throw badInput("field " + k + " is set by the service");
    if (!v.is_null()) fields[k] = v;
  }
  {
    auto db = pool_.acquire();
    if (!conditionHolds(*db, m, std::nullopt, condition)) throw conflict("the condition on create" + m.name + " does not hold");
  }
  return insertRaw(m, tenant, std::move(fields));
}

Json ModelStore::update(const ModelDef& m, const std::string& tenant, const Json& input, const Json& condition) {
  checkTenantField(m, input, tenant);
  const std::string id = input.at("id").get<std::string>();
  Scope scope = scopeOf(m, tenant);
  auto db = pool_.acquire();
  Transaction tx(*db);
  std::int64_t seq = 0;
  if (!fetchById(*db, m, scope, id, &seq)) throw notFound(m.name + " " + id);
  if (!conditionHolds(*db, m, seq, condition)) throw conflict("the condition on update" + m.name + " does not hold");
  std::string sets;
  std::vector<SqlValue> params;
  for (const auto& [k, v] : input.items()) {
    if (k == "id" || k == "tenantId") continue;
    const ModelField& f = storedField(m, k);
    if (f.isReadOnly) throw badInput("field " + k + " is set by the service");
    if (f.isRequired && v.is_null()) throw badInput("field " + k + " of " + m.name + " cannot be null");
    sets += (sets.empty() ? "" : ", ") + ident(f.name) + " = ?";
    params.push_back(toSql(f, v));
  }
  sets += std::string(sets.empty() ? "" : ", ") + "\"updatedAt\" = ?";
  params.push_back(clock_.iso());
  params.push_back(seq);
  auto st = db->prepare("UPDATE " + table(m) + " SET " + sets + " WHERE _seq = ?");
  st.bindAll(params);
  st.step();
  auto row = fetchById(*db, m, scope, id);
  tx.commit();
  return *row;
}

Json ModelStore::remove(const ModelDef& m, const std::string& tenant, const std::string& id, const Json& condition) {
  Scope scope = scopeOf(m, tenant);
  auto db = pool_.acquire();
  Transaction tx(*db);
  std::int64_t seq = 0;
  auto row = fetchById(*db, m, scope, id, &seq);
  if (!row) throw notFound(m.name + " " + id);
  if (!conditionHolds(*db, m, seq, condition)) throw conflict("the condition on delete" + m.name + " does not hold");
  auto st = db->prepare("DELETE FROM " + table(m) + " WHERE _seq = ?");
  st.bind(1, seq);
  st.step();
  tx.commit();
  return *row;
}

std::int64_t ModelStore::nextCounter(const std::string& tenant, const std::string& name, std::int64_t by) {
  auto db = pool_.acquire();
  auto st = db->prepare(
      "INSERT INTO counters (tenantId, name, value) VALUES (?, ?, ?) "
      "ON CONFLICT (tenantId, name) DO UPDATE SET value = value + excluded.value RETURNING value");
  st.bind(1, tenant);
  st.bind(2, name);
  st.bind(3, by);
  if (!st.step()) throw std::runtime_error("counter did not return a value");
  std::int64_t v = st.int64(0);
  while (st.step()) {
  }
  return v;
}

}  // namespace ledgrove::svc
