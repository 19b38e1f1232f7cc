/*
 * Access to files is settled by the caller's role first and, failing that, by the department of
 * the file's work order; a file with no order has no department to match, so the role alone can
 * admit the caller.
 */
#include "core/error.h"
#include "ops/files/handlers.h"

namespace ledgrove::svc {

namespace {

bool managesUploads(const Call& call) { return call.hasAnyRole({"rao", "tenant-admin", "intake-clerk"}); }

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

// Passing the role check exempts nobody from the two tests after it: an `rao` is also turned down
// here for a file someone else uploaded.
void requireDiscardOfFailedUpload(const Call& call, const Json& file, bool hasBytes) {
  requireUploadInto(call, fileWorkOrder(call, file));
  if (textOf(file, "uploadedBy") != call.actor())
    throw badInput("only a reviewer or your records officer can remove a file someone else uploaded");
  if (hasBytes) throw badInput("only a reviewer or your records officer can remove a file whose upload finished");
}

void requireFileReach(const Call& call, const Json& file) {
  if (managesUploads(call) || call.hasAnyRole({"reviewer", "appeals-officer", "supervisor"})) return;
  const Json order = fileWorkOrder(call, file);
  if (order.is_object() && call.inDeptScope(order.value("deptId", ""))) return;
  call.refuse();
}

}  // namespace ledgrove::svc
