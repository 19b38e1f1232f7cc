// Each department's open work, counted here so that Today reads a line per department
// instead of every work order of the tenant.
#include <ledgrove/deadlines/status_machines.hpp>
#include <map>
#include <stdexcept>
#include <string_view>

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
  auto count = [&](const std::string& dept, std::string_view status, std::string_view due) {
    if (dept.empty() || !openWork(std::string(status))) return;
    auto [it, added] = byDept.try_emplace(dept);
    if (added) order.push_back(dept);
    it->second.count += 1;
    if (!due.empty() && (it->second.earliest.empty() || due < it->second.earliest)) it->second.earliest = due;
  };
  PageRequest req;
  req.limit = 5000;
  if (scope) {
    // a responder's orders, and the other departments' as far as they may read them
    for (;;) {
      Page p = call.store().list(m, call.tenant(), req);
      for (const Json& stored : p.rows)
        if (auto row = scope->shape(m, stored))
          count(textOf(*row, "deptId"), textOf(*row, "status"), textOf(*row, "internalDue"));
      if (!p.next) break;
      req.after = p.next;
    }
  } else {
    // straight from the columns: a tenant has as many orders as requests
    req.fields = {"deptId", "status", "internalDue"};
    const auto columns = listedColumns(m, req);
    auto at = [&](const char* name) {
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i]->name == name) return int(i) + 1;
      throw std::logic_error(std::string("no column ") + name);
    };
    const int dept = at("deptId"), status = at("status"), due = at("internalDue");
    for (;;) {
      auto next = call.store().scan(m, call.tenant(), req, [&](const Statement& st) {
        count(std::string(st.textView(dept)), st.textView(status), st.textView(due));
        return true;
      });
      if (!next) break;
      req.after = next;
    }
  }
  Json lines = Json::array();
  for (const auto& dept : order) {
    const Work& w = byDept[dept];
    lines.push_back({{"deptId", dept}, {"openCount", w.count}, {"earliest", w.earliest}});
  }
  return lines;
}

}  // namespace ledgrove::svc
