// The storage page's figures, summed here from every file of the tenant the caller may read,
// so that the page reads a line per request instead of every file, request and work order.
#include <map>

#include "ops/admin/handlers.h"
#include "ops/work_orders/dept_scope.h"

namespace ledgrove::svc {

namespace {

struct Usage {
  std::int64_t bytes = 0;
  std::int64_t files = 0;
  std::int64_t heldBytes = 0;  // of the files on a legal hold of their own
  std::int64_t heldFiles = 0;
  void add(std::int64_t size, bool held) {
    bytes += size;
    files += 1;
    if (held) {
      heldBytes += size;
      heldFiles += 1;
    }
  }
};

// Every stored row of `model` the caller may read, with the stored `fields`, page by page.
void eachReadable(Call& call, DeptReadScope* scope, const char* model, std::vector<std::string> fields,
                  const std::function<void(const Json&)>& each) {
  const ModelDef& m = call.model(model);
  PageRequest req;
  req.limit = 5000;
  // a responder's scope judges a row by its keys, so it reads them whole
  if (!scope) req.fields = std::move(fields);
  for (;;) {
    Page p = call.store().list(m, call.tenant(), req);
    for (const Json& row : p.rows) {
      if (!scope) {
        each(row);
      } else if (auto shaped = scope->shape(m, row)) {
        each(*shaped);
      }
    }
    if (!p.next) break;
    req.after = p.next;
  }
}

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
  std::map<std::string, std::string> deptOfOrder;
  eachReadable(call, scope.get(), "WorkOrder", {"deptId"}, [&](const Json& order) {
    if (std::string dept = textOf(order, "deptId"); !dept.empty()) deptOfOrder[textOf(order, "id")] = std::move(dept);
  });

  Usage stored, purged;
  std::map<std::string, Usage> byDept, byState, byRequest;
  eachReadable(call, scope.get(), "FileNode", {"size", "requestId", "workOrderId", "state", "purgedAt", "legalHold"},
               [&](const Json& file) {
                 const std::int64_t size = sizeOf(file);
                 if (!textOf(file, "purgedAt").empty()) {
                   purged.add(size, false);
                   return;
                 }
                 const bool held = file.value("legalHold", Json(false)) == true;
                 stored.add(size, held);
                 const auto dept = deptOfOrder.find(textOf(file, "workOrderId"));
                 byDept[dept == deptOfOrder.end() ? std::string() : dept->second].add(size, held);
                 byState[textOf(file, "state")].add(size, held);
                 byRequest[textOf(file, "requestId")].add(size, held);
               });

  Json requests = Json::object();
  eachReadable(call, scope.get(), "Request", {"displayId", "status", "closedAt", "legalHold"}, [&](const Json& request) {
    const std::string id = textOf(request, "id");
    if (!byRequest.count(id)) return;
    Json line = Json::object();
    for (const char* f : {"displayId", "status", "closedAt"})
      if (std::string v = textOf(request, f); !v.empty()) line[f] = std::move(v);
    if (request.value("legalHold", Json(false)) == true) line["legalHold"] = true;
    requests[id] = std::move(line);
  });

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
