// What the review queue shows beside a page of its files, read here for the page: the
// requests and work orders those files belong to, and the earlier decisions on copies of
// the same bytes. Without it the queue reads every request, work order and decided file of
// the tenant to label its files.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ops/files/handlers.h"
#include "ops/files/review_rows.h"
#include "ops/work_orders/dept_scope.h"

namespace ledgrove::svc {

namespace {

// the decisions a later reviewer may follow
constexpr const char* kPriorStates[] = {"cleared", "withheld"};

const std::vector<std::string> kQueueRequestFields = {
    "id", "displayId", "status", "requesterName", "substantiveResponseDue", "initialResponseDue"};
const std::vector<std::string> kOrderFields = {"id", "requestId", "deptId"};
const std::vector<std::string> kPriorFields = {"id",          "requestId",  "workOrderId", "state",
                                               "contentHash", "exemptions", "decidedBy",   "decidedAt"};

std::string inList(const char* const* values, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += std::string(i == 0 ? "" : ", ") + "'" + values[i] + "'";
  return out;
}

// The `fields` of the rows of `model` that `where` picks (its `?`s bound to `binds`; it
// names the tenant), as stored: text as text, a list field parsed, nulls left out.
void eachRow(const Call& call, const char* model, const std::vector<std::string>& fields, const std::string& where,
             const std::vector<SqlValue>& binds, const std::function<void(Json&&)>& each) {
  const ModelDef& m = call.model(model);
  std::vector<const ModelField*> defs;
  std::string columns;
  for (const auto& f : fields) {
    const ModelField* def = m.field(f);
    if (!def) throw std::logic_error("no field " + f + " on " + m.name);
    defs.push_back(def);
    columns += (columns.empty() ? "\"" : ", \"") + f + "\"";
  }
  auto db = call.store().pool().acquire();
  auto st = db->prepare("SELECT " + columns + " FROM \"m_" + m.name + "\" WHERE " + where + " ORDER BY +_seq");
  st.bindAll(binds);
  while (st.step()) {
    Json row = Json::object();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (st.type(int(i)) == SQLITE_NULL) continue;
      row[fields[i]] = defs[i]->isArray ? Json::parse(st.text(int(i)), nullptr, false) : Json(st.text(int(i)));
    }
    each(std::move(row));
  }
}

// The row as the caller may read it, cut to `fields`; nothing when they may not.
std::optional<Json> readable(DeptReadScope* scope, const ModelDef& m, Json row, const std::vector<std::string>& fields) {
  if (scope) {
    auto shaped = scope->shape(m, row);
    if (!shaped) return std::nullopt;
    row = std::move(*shaped);
  }
  Json out = Json::object();
  for (const auto& f : fields)
    if (auto it = row.find(f); it != row.end() && !it->is_null()) out[f] = *it;
  return out;
}

}  // namespace

// Requests and orders found by id ("+" keeps the tenant's index out of the plan), the
// earlier decisions along the tenant's index of content hashes, as the caller may read them.
QueueLabels readQueueLabels(Call& call, DeptReadScope* scope, const std::set<std::string>& requestIds,
                            const std::set<std::string>& orderIds, const std::set<std::string>& hashes) {
  const std::string byId = "\"id\" IN (SELECT value FROM json_each(?)) AND +\"tenantId\" = ?";
  QueueLabels out{Json::array(), Json::array(), Json::array()};
  eachRow(call, "Request", kQueueRequestFields, byId, {Json(requestIds).dump(), call.tenant()}, [&](Json&& row) {
    if (auto r = readable(scope, call.model("Request"), std::move(row), kQueueRequestFields))
      out.requests.push_back(std::move(*r));
  });
  eachRow(call, "WorkOrder", kOrderFields, byId, {Json(orderIds).dump(), call.tenant()}, [&](Json&& row) {
    if (auto r = readable(scope, call.model("WorkOrder"), std::move(row), {"id", "deptId"}))
      out.workOrders.push_back(std::move(*r));
  });
  const ModelDef& files = call.model("FileNode");
  eachRow(call, "FileNode", kPriorFields,
          "\"tenantId\" = ? AND \"contentHash\" IN (SELECT value FROM json_each(?)) AND \"state\" IN (" +
              inList(kPriorStates, std::size(kPriorStates)) + ")",
          {call.tenant(), Json(hashes).dump()}, [&](Json&& row) {
            if (auto r = readable(scope, files, std::move(row), kPriorFields)) out.priorDecisions.push_back(std::move(*r));
          });
  return out;
}

}  // namespace ledgrove::svc
