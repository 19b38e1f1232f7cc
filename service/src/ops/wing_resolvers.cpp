/*
 * Connects the GraphQL executor to the model store and the operations wing on behalf of one
 * caller. Reads go to the store under the caller's tenant, and get, related and page then pass
 * their rows through the caller's department scope; writes and custom operations go to the wing,
 * which checks the rights itself. The entry points at the end build a new WingResolvers per call,
 * so the scope it remembers lasts for that call alone. The resolvers hold references to the
 * services and the caller, which must outlive them.
 */
#include "ops/wing_resolvers.h"

#include "core/error.h"
#include "ops/work_orders/dept_scope.h"

namespace ledgrove::svc {

namespace {

// A statement row read by the executor's column numbers: column 0 of the statement is the
// row's position, the stored fields follow.
class StatementRow final : public gql::StreamedRow {
 public:
  // Keeps references to the statement and the column numbers, so it is usable only while both
  // exist and the statement stands on this row.
  StatementRow(const Statement& st, const std::vector<int>& at) : st_(st), at_(at) {}
  Cell cell(std::size_t column) const override {
    switch (st_.type(at_[column])) {
      case SQLITE_NULL: return Cell::Null;
      case SQLITE_INTEGER: return Cell::Integer;
      case SQLITE_FLOAT: return Cell::Real;
      case SQLITE_TEXT: return Cell::Text;
      // A blob, or whatever type SQLite may report beyond the four above.
      default: return Cell::Other;
    }
  }
  std::string_view text(std::size_t column) const override { return st_.textView(at_[column]); }
  std::int64_t integer(std::size_t column) const override { return st_.int64(at_[column]); }
  double real(std::size_t column) const override { return st_.real(at_[column]); }

 private:
  const Statement& st_;
  const std::vector<int>& at_;
};

}  // namespace

bool WingResolvers::mayAsk(const std::string& rootField) const { return policy_.allows(rootField, caller_); }

bool WingResolvers::mayName(const std::string& partitionKey, const Json& value) const {
  // Keys other than tenantId are let through here; a tenantId must equal the caller's own.
  return partitionKey != "tenantId" || value == caller_.tenantId;
}

DeptReadScope* WingResolvers::readScope() {
  // The flag is separate from the pointer because null is a real answer, meaning the caller reads
  // every row. Testing scope_ alone would repeat the lookup for such a caller on each row.
  if (!scopeAsked_) {
    scopeAsked_ = true;
    scope_ = operations_.readScope(caller_);
  }
  return scope_.get();
}

Json WingResolvers::visible(const ModelDef& model, std::optional<Json> row) {
  if (!row) return Json(nullptr);
  DeptReadScope* scope = readScope();
  if (!scope) return std::move(*row);
  // A row the scope withholds becomes null, just as a missing row does above, so the answer does
  // not tell the two apart.
  return scope->shape(model, *row).value_or(Json(nullptr));
}

Json WingResolvers::get(const ModelDef& model, const std::string& id) {
  return visible(model, store_.get(model, caller_.tenantId, id));
}

Json WingResolvers::related(const ModelDef& model, const std::string& keyField, const Json& key) {
  PageRequest req;
  req.keyEquals.push_back({keyField, key});
  // Only the first match is looked at: if the scope withholds it, the answer is null and no
  // further row is tried.
  req.limit = 1;
  Page p = store_.list(model, caller_.tenantId, req);
  if (p.rows.empty()) return Json(nullptr);
  return visible(model, std::move(p.rows.front()));
}

PageRequest WingResolvers::request(const gql::PageQuery& query) const {
  PageRequest req;
  req.filter = query.filter;
  req.keyEquals = query.keyEquals;
  req.sortField = query.sortField;
  req.sortCondition = query.sortCondition;
  req.descending = query.descending;
  req.limit = query.limit;
  req.fields = query.fields;
  if (query.nextToken) {
    // The token is opened with the same tenant and binding that token() issues it with. One that
    // does not open is an error, rather than a silent restart from the first page.
    req.after = paging_.open(*query.nextToken, caller_.tenantId, query.binding);
    if (!req.after) throw ServiceError(ErrorKind::BadInput, "Invalid nextToken provided.", "InvalidNextTokenException");
  }
  return req;
}

std::optional<std::string> WingResolvers::token(const std::optional<Cursor>& next, const gql::PageQuery& query) const {
  if (!next) return std::nullopt;
  return paging_.issue(*next, caller_.tenantId, query.binding);
}

gql::PageAnswer WingResolvers::page(const ModelDef& model, const gql::PageQuery& query) {
  Page p = store_.list(model, caller_.tenantId, request(query));
  gql::PageAnswer out;
  // a page may come back shorter than asked when the caller sees only part of the model
  if (DeptReadScope* scope = readScope()) {
    out.items.reserve(p.rows.size());
    // Rows are dropped after the store has applied the limit: if 20 are read and the scope keeps
    // 5, the page holds 5. The next token still comes from the store's cursor, so the withheld
    // rows are not read again on the next page.
    for (const auto& row : p.rows)
      if (auto seen = scope->shape(model, row)) out.items.push_back(std::move(*seen));
  } else {
    out.items = std::move(p.rows);
  }
  out.nextToken = token(p.next, query);
  return out;
}

// The outer optional says whether streaming is possible at all, the inner one whether another page
// follows. Rows are handed over without being shaped by the scope, so the result agrees with page
// only when readsWholeRows is true.
std::optional<std::optional<std::string>> WingResolvers::stream(const ModelDef& model, const gql::PageQuery& query,
                                                                const std::vector<std::string>& columns,
                                                                const std::function<bool(const gql::StreamedRow&)>& row) {
  const PageRequest req = request(query);
  const std::vector<const ModelField*> listed = listedColumns(model, req);
  std::vector<int> at;
  at.reserve(columns.size());
  for (const auto& name : columns) {
    const auto it = std::find_if(listed.begin(), listed.end(), [&](const ModelField* c) { return c->name == name; });
    // Refused before the scan starts, so the callback has seen no row and the caller can still
    // take another path.
    if (it == listed.end() || (*it)->isArray) return std::nullopt;
    // The added 1 skips the position in column 0. With listed fields id, status, deptId and wanted
    // columns deptId, id, the numbers are 3 and 1.
    at.push_back(int(it - listed.begin()) + 1);
  }
  const std::optional<Cursor> next =
      store_.scan(model, caller_.tenantId, req, [&](const Statement& st) { return row(StatementRow(st, at)); });
  // The returned token becomes the inner optional, so an empty one reads as the last page and not
  // as a refusal to stream.
  return token(next, query);
}

Json WingResolvers::write(const std::string& field, const ModelDef& model, gql::ModelWrite kind, const Json& args) {
  // Whatever is neither Create nor Update goes on as Delete, so a kind added to gql::ModelWrite
  // needs its own branch here.
  const auto wingKind = kind == gql::ModelWrite::Create   ? OperationWing::ModelWrite::Create
                        : kind == gql::ModelWrite::Update ? OperationWing::ModelWrite::Update
                                                          : OperationWing::ModelWrite::Delete;
  return operations_.writeModel(caller_, field, model, wingKind, args);
}

Json WingResolvers::call(const std::string& field, const Json& args) { return operations_.call(caller_, field, args); }

}  // namespace ledgrove::svc

namespace ledgrove::gql {

namespace {

svc::WingResolvers resolversFor(const Services& services, const svc::Principal& caller) {
  return svc::WingResolvers(services.store, services.operations, services.policy, services.paging, caller);
}

}  // namespace

std::string executeText(const Schema& schema, const Services& services, const svc::Principal& caller,
                        const GraphQLRequest& request, const ExecutionLimits& limits) {
  svc::WingResolvers resolvers = resolversFor(services, caller);
  return executeText(schema, resolvers, request, limits, services.documents);
}

nlohmann::ordered_json execute(const Schema& schema, const Services& services, const svc::Principal& caller,
                               const GraphQLRequest& request, const ExecutionLimits& limits) {
  // Parses the text that executeText produced, so both forms come from one execution path;
  // ordered_json keeps the keys in the order of that text.
  return nlohmann::ordered_json::parse(executeText(schema, services, caller, request, limits));
}

std::variant<nlohmann::ordered_json, PreparedSubscription> prepareSubscription(const Schema& schema, const Services& services,
                                                                               const svc::Principal& caller,
                                                                               const GraphQLRequest& request,
                                                                               const ExecutionLimits& limits) {
  // Being const, these resolvers offer just the rights checks: the methods that read rows or look
  // up the scope are not const.
  const svc::WingResolvers resolvers = resolversFor(services, caller);
  return prepareSubscription(schema, resolvers, request, limits, services.documents);
}

std::string subscriptionEvent(const Schema& schema, const Services& services, const svc::Principal& caller,
                              const PreparedSubscription& subscription, const nlohmann::json& row,
                              const ExecutionLimits& limits) {
  // Made anew for each event, so a scope found for an earlier event is not reused; if this one
  // needs the scope, it is looked up again.
  svc::WingResolvers resolvers = resolversFor(services, caller);
  return subscriptionEvent(schema, resolvers, subscription, row, limits);
}

}  // namespace ledgrove::gql
