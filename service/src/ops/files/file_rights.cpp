#include "ops/files/handlers.h"

namespace ledgrove::svc {

namespace {

bool managesUploads(const Call& call) { return call.hasAnyRole({"rao", "tenant-admin", "intake-clerk", "supervisor"}); }

}  // namespace

void requireUploadInto(const Call& call, const Json& workOrder) {
  if (managesUploads(call)) return;
  if (workOrder.is_object() && call.inDeptScope(workOrder.value("deptId", ""))) return;
  call.refuse();
}

Json fileWorkOrder(const Call& call, const Json& file) {
  if (!file.contains("workOrderId") || !file["workOrderId"].is_string()) return nullptr;
  auto order = call.findRow("WorkOrder", file["workOrderId"].get<std::string>());
  return order ? *order : Json(nullptr);
}

void requireFileReach(const Call& call, const std::string& requestId) {
  if (managesUploads(call) || call.hasAnyRole({"reviewer", "appeals-officer"})) return;
  PageRequest page;
  page.keyEquals = {{"requestId", requestId}};
  page.limit = 500;
  for (;;) {
    Page p = call.store().list(call.model("WorkOrder"), call.tenant(), page);
    for (const auto& order : p.rows)
      if (call.inDeptScope(order.value("deptId", ""))) return;
    if (!p.next) break;
    page.after = p.next;
  }
  call.refuse();
}

}  // namespace ledgrove::svc
