#include <ledgrove/deadlines/status_machines.hpp>

#include "core/error.h"
#include "domain/desk_events.h"
#include "ops/work_orders/handlers.h"

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

namespace {

// Staff who manage routing may move any order; a responder only their department's.
void requireRights(const Call& call, const Json& order) {
  if (call.hasAnyRole({"rao", "tenant-admin"})) return;
  if (call.inDeptScope(order.value("deptId", ""))) return;
  throw ServiceError(ErrorKind::Unauthorized, "Not Authorized to move this work order", "Unauthorized");
}

// A file counts as attached unless it was discarded (a failed upload's record ends so).
bool hasAttachedFiles(const Call& call, const Json& order) {
  for (const Json& file : call.rowsOfRequest("FileNode", order.value("requestId", "")))
    if (file.value("workOrderId", Json(nullptr)) == order["id"] && file.value("state", Json(nullptr)) != "discarded") return true;
  return false;
}

// The responder's page offers neither a no-records return nor a send-back once files are attached.
void refuseWithFiles(const Call& call, const Json& order, const std::string& to, bool noRecords) {
  if (!(to == "bounced" || (to == "returned" && noRecords)) || !hasAttachedFiles(call, order)) return;
  if (to == "bounced")
    throw badInput("Files are attached to this assignment, so it can't be sent back as “This isn't for my department”.");
  throw badInput(
      "Files are attached to this assignment, so it can't be returned as “We don't have these records”. "
      "Choose “These are all my records” instead.");
}

}  // namespace

// A department's share of a request moving through the work-order machine.
Json transitionWorkOrder(Call& call) {
  const std::string id = call.args.string("workOrderId");
  const std::string expected = call.args.string("expectedStatus");
  const std::string to = call.args.string("to");
  const Json order = call.requireRow("WorkOrder", id);
  requireRights(call, order);
  const std::string current = order.value("status", "routed");
  if (current != expected) throw conflict("work order " + id + " is " + current + ", not " + expected);
  const std::string toTable = dl::workOrderTableStatus(to);
  if (to.find('-') != std::string::npos) throw badInput("unknown workOrder status: " + to + " (use the stored form)");
  // recalling and expiring are the service's own moves
  if (toTable == "recalled" || toTable == "expired-rerouted")
    throw badInput("work orders are moved to " + to + " by the service only");
  if (auto refusal = dl::transitionRefusal(dl::TransitionKind::WorkOrder, dl::workOrderTableStatus(current), toTable))
    throw badInput(*refusal);

  Json changes = {{"id", id}, {"status", to}};
  if (to == "returned") {
    const bool none = call.args.flag("noResponsiveRecords", false);
    const std::string provided = call.args.trimmed("recordsProvidedAttestation");
    const std::string searched = call.args.trimmed("whereSearchedAttestation");
    if (none && searched.empty()) throw badInput("say where the department searched when it found no records");
    if (!none && provided.empty()) throw badInput("attest that these are all the department's records");
    changes["noResponsiveRecords"] = none;
    if (!provided.empty()) changes["recordsProvidedAttestation"] = provided;
    if (!searched.empty()) changes["whereSearchedAttestation"] = searched;
  } else if (to == "bounced") {
    const std::string reason = call.args.trimmed("bounceReason");
    if (reason.empty()) throw badInput("a bounced work order needs a reason");
    changes["bounceReason"] = reason;
  }
  // the compare and the write are one statement: a racing move fails here
  const Json condition = order.contains("status") ? Json{{"status", {{"eq", current}}}} : Json(nullptr);
  Json changed = call.write([&] {
    // read inside the transaction, so an upload landing meanwhile is counted
    refuseWithFiles(call, order, to, changes.value("noResponsiveRecords", false));
    Json row = call.store().update(call.model("WorkOrder"), call.tenant(), changes, condition);
    call.audit(to == "bounced" ? "workorder.bounced" : "workorder.transitioned", order.value("requestId", ""),
               {{"from", current}, {"to", to}}, {{"workOrderId", id}});
    return row;
  });
  // the live notice follows the committed move
  call.deps.desk.workOrderTransitioned(call.principal, changed, current, to);
  return {{"id", id}, {"status", to}, {"from", current}};
}

}  // namespace ledgrove::svc
