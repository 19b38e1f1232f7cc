// Each department's open work, counted here so that Today reads a line per department
// instead of every work order of the tenant.
#include <ledgrove/deadlines/status_machines.hpp>
#include <map>

#include "ops/work_orders/dept_scope.h"
#include "ops/work_orders/handlers.h"

namespace ledgrove::svc {

namespace {
// routed, acknowledged or in progress: a department still owes the request its part
bool openWork(const std::string& storedStatus) {
  const std::string status = deadlines::workOrderTableStatus(storedStatus);
  return status == "routed" || status == "acknowledged" || status == "in-progress";
}
}  // namespace

// One line per department with open work orders, as the caller may read them: how many,
// and the earliest internal due date among them ("" when none has one). The page lights it.
Json listOpenWorkByDepartment(Call& call) {
  auto scope = DeptReadScope::of(call.store(), call.deps.model, call.principal);
  const ModelDef& m = call.model("WorkOrder");
  struct Work {
    std::int64_t count = 0;
    std::string earliest;
  };
  std::map<std::string, Work> byDept;
  std::vector<std::string> order;
  PageRequest req;
  req.limit = 5000;
  if (!scope) req.fields = {"deptId", "status", "internalDue"};
  for (;;) {
    Page p = call.store().list(m, call.tenant(), req);
    for (const Json& stored : p.rows) {
      std::optional<Json> row = scope ? scope->shape(m, stored) : std::optional<Json>(stored);
      if (!row || !openWork(textOf(*row, "status"))) continue;
      const std::string dept = textOf(*row, "deptId");
      if (dept.empty()) continue;
      auto [it, added] = byDept.try_emplace(dept);
      if (added) order.push_back(dept);
      it->second.count += 1;
      const std::string due = textOf(*row, "internalDue");
      if (!due.empty() && (it->second.earliest.empty() || due < it->second.earliest)) it->second.earliest = due;
    }
    if (!p.next) break;
    req.after = p.next;
  }
  Json lines = Json::array();
  for (const auto& dept : order) {
    const Work& w = byDept[dept];
    lines.push_back({{"deptId", dept}, {"openCount", w.count}, {"earliest", w.earliest}});
  }
  return lines;
}

}  // namespace ledgrove::svc
