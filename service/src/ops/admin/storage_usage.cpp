// The storage page's figures, summed here from every file of the tenant the caller may read,
// so that the page reads a line per request instead of every file, request and work order.
#include <functional>
#include <map>

#include "ops/admin/handlers.h"
#include "ops/work_orders/dept_scope.h"
#include "store/sqlite.h"

namespace ledgrove::svc {

namespace {

struct Usage {
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  std::int64_t heldBytes = 0;  // of the files on a legal hold of their own
  std::int64_t heldFiles = 0;
  void add(std::int64_t size, bool held, std::int64_t count = 1) {
    bytes += size;
    files += count;
    if (held) {
      heldBytes += size;
      heldFiles += count;
    }
  }
};

// Every stored row of `model` the caller may read through their scope, page by page (the
// scope judges a row by its keys, so it reads them whole).
void eachReadable(Call& call, DeptReadScope* scope, const char* model, const std::function<void(const Json&)>& each) {
  const ModelDef& m = call.model(model);
  PageRequest req;
  req.limit = 5000;
  scope->eachShaped(m, std::move(req), each);
}

// The text of a column, "" when it is null.
std::string columnText(const Statement& st, int i) { return st.type(i) == SQLITE_NULL ? std::string() : st.text(i); }

// A size as the page counts it: a missing, unreadable or negative one is 0 bytes.
std::int64_t sizeOf(const Json& file) {
  const auto it = file.find("size");
  if (it == file.end() || !it->is_number()) return 0;
  const double size = it->get<double>();
  return size > 0 ? std::int64_t(size) : 0;
}

Json usageLine(Json line, const Usage& u) {
  line["bytes"] = u.bytes;
  line["fileCount"] = u.files;
  return line;
}

}  // namespace

// What the tenant's files take up, as the caller may read them: the totals of the stored
// files and of those already purged (counted apart), and the stored ones by department
// (through their work order; "" for none), by state ("" for none) and by request ("" for
// none), each request's line with the fields its schedule needs and what of it is held by a
// file's own legal hold. The page labels, sorts and dates them.
Json getStorageUsage(Call& call) {
  auto scope = DeptReadScope::of(call.store(), call.deps.model, call.principal);
  Usage stored, purged;
  std::map<std::string, Usage> byDept, byState, byRequest;
  auto count = [&](const std::string& request, const std::string& dept, const std::string& state, bool gone, bool held,
                   std::int64_t bytes, std::int64_t files) {
    if (gone) return purged.add(bytes, false, files);
    stored.add(bytes, held, files);
    byDept[dept].add(bytes, held, files);
    byState[state].add(bytes, held, files);
    byRequest[request].add(bytes, held, files);
  };
  Json requests = Json::object();
  auto keepRequest = [&](const std::string& id, Json line) {
    if (byRequest.count(id)) requests[id] = std::move(line);
  };

  if (scope) {
    // a responder's share, row by row through their read scope
    std::map<std::string, std::string> deptOfOrder;
    eachReadable(call, scope.get(), "WorkOrder", [&](const Json& order) {
      if (std::string dept = textOf(order, "deptId"); !dept.empty()) deptOfOrder[textOf(order, "id")] = std::move(dept);
    });
    eachReadable(call, scope.get(), "FileNode", [&](const Json& file) {
      const auto dept = deptOfOrder.find(textOf(file, "workOrderId"));
      count(textOf(file, "requestId"), dept == deptOfOrder.end() ? std::string() : dept->second, textOf(file, "state"),
            !textOf(file, "purgedAt").empty(), file.value("legalHold", Json(false)) == true, sizeOf(file), 1);
    });
    eachReadable(call, scope.get(), "Request", [&](const Json& request) {
      Json line = Json::object();
      for (const char* f : {"displayId", "status", "closedAt"})
        if (std::string v = textOf(request, f); !v.empty()) line[f] = std::move(v);
      if (request.value("legalHold", Json(false)) == true) line["legalHold"] = true;
      keepRequest(textOf(request, "id"), std::move(line));
    });
  } else {
    // the whole tenant, summed by the database: a line per request, department, state and hold
    auto db = call.store().pool().acquire();
    auto files = db->prepare(
        "SELECT f.\"requestId\", o.\"deptId\", f.\"state\", COALESCE(f.\"purgedAt\", '') <> '', COALESCE(f.\"legalHold\", 0) <> "
        "0,"
        " SUM(CASE WHEN f.\"size\" > 0 THEN CAST(f.\"size\" AS INTEGER) ELSE 0 END), COUNT(*)"
        " FROM \"m_FileNode\" f LEFT JOIN \"m_WorkOrder\" o ON o.\"id\" = f.\"workOrderId\" AND o.\"tenantId\" = f.\"tenantId\""
        " WHERE f.\"tenantId\" = ? GROUP BY 1, 2, 3, 4, 5");
    files.bindAll({call.tenant()});
    while (files.step())
      count(columnText(files, 0), columnText(files, 1), columnText(files, 2), files.int64(3) != 0, files.int64(4) != 0,
            files.int64(5), files.int64(6));
    auto rows = db->prepare(
        "SELECT \"id\", \"displayId\", \"status\", \"closedAt\", COALESCE(\"legalHold\", 0) <> 0 FROM \"m_Request\""
        " WHERE \"tenantId\" = ?");
    rows.bindAll({call.tenant()});
    while (rows.step()) {
      Json line = Json::object();
      for (int i = 1; i <= 3; ++i)
        if (std::string v = columnText(rows, i); !v.empty())
          line[i == 1 ? "displayId" : i == 2 ? "status" : "closedAt"] = std::move(v);
      if (rows.int64(4) != 0) line["legalHold"] = true;
      keepRequest(rows.text(0), std::move(line));
    }
  }

  Json out = {{"totalBytes", stored.bytes},  {"totalFiles", stored.files},    {"purgedBytes", purged.bytes},
              {"purgedFiles", purged.files}, {"byDepartment", Json::array()}, {"byFileState", Json::array()},
              {"byRequest", Json::array()}};
  for (const auto& [dept, u] : byDept) out["byDepartment"].push_back(usageLine({{"deptId", dept}}, u));
  for (const auto& [state, u] : byState) out["byFileState"].push_back(usageLine({{"state", state}}, u));
  for (const auto& [id, u] : byRequest) {
    // a file's request the caller cannot read (or that is gone) is still counted, under its id
    const auto known = requests.find(id);
    Json line = known == requests.end() ? Json::object() : *known;
    line["requestId"] = id;
    if (u.heldFiles > 0) {
      line["heldBytes"] = u.heldBytes;
      line["heldFiles"] = u.heldFiles;
    }
    out["byRequest"].push_back(usageLine(std::move(line), u));
  }
  return out;
}

}  // namespace ledgrove::svc
