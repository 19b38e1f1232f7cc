/*
 * Registers the handler that moves a work order from one status to another. A call passes through
 * a fixed order of checks: the order is loaded, the caller's rights are tested against its
 * department, the status the caller expects is compared with the stored one, and the status
 * machine is asked whether the move exists. Attestations or a reason are then gathered for the
 * moves that need them. The update carries the old status as its condition, and the event row and
 * the desk's notice follow once it has succeeded.
 */
#include "domain/work_orders.h"

#include <algorithm>
#include <ledgrove/deadlines/status_machines.hpp>

#include "core/error.h"
#include "core/util.h"

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

namespace {

// Staff who manage routing may move any order; a responder only their department's.
const std::set<std::string> kManagers{"rao", "supervisor", "tenant-admin"};

// Absent, non-string and blank arguments all come back empty, so callers need just one test. For "
// a b " the ends are found at 2 and 4, giving substr(2, 3), "a b".
std::string trimmed(const Json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return {};
  const std::string& s = it->get_ref<const std::string&>();
  auto a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Returns quietly when the move is allowed and throws otherwise. Any one manager role is enough; a
// responder also needs the order's department in their scope.
void requireRights(const Principal& who, const Json& order) {
  for (const auto& r : kManagers)
    if (who.hasRole(r)) return;
  const std::string dept = order.value("deptId", "");
  if (who.hasRole("dept-responder") &&
      std::find(who.deptScope.begin(), who.deptScope.end(), dept) != who.deptScope.end())
    return;
  throw ServiceError(ErrorKind::Unauthorized, "Not Authorized to move this work order", "Unauthorized");
}

}  // namespace

// The handler keeps `desk` by reference, so it must live as long as the registry can call the
// handler.
void registerWorkOrderHandlers(OperationRegistry& registry, DeskEvents& desk) {
  registry.add("transitionWorkOrder", [&desk](const CallContext& call) -> Json {
    const std::string& tenant = call.principal.tenantId;
    const std::string id = call.args.value("workOrderId", "");
    const std::string expected = call.args.value("expectedStatus", "");
    const std::string to = call.args.value("to", "");
    const ModelDef& model = *call.model.model("WorkOrder");
    // Read before the rights check, which needs the order's department.
    auto order = call.store.get(model, tenant, id);
    if (!order) throw notFound("WorkOrder " + id);
    requireRights(call.principal, *order);
    // An order stored without a status counts as "routed"; its update below then carries a null
    // condition, as there is no stored value to compare.
    const std::string current = order->value("status", "routed");
    if (current != expected) throw conflict("work order " + id + " is " + current + ", not " + expected);
    // The table spelling serves the checks alone. `to` is written as given, so a hyphenated table
    // form such as "expired-rerouted" is refused before it can reach the store.
    const std::string toTable = dl::workOrderTableStatus(to);
    if (to.find('-') != std::string::npos) throw badInput("unknown workOrder status: " + to + " (use the stored form)");
    // recalling and expiring are the service's own moves
    if (toTable == "recalled" || toTable == "expired-rerouted")
      throw badInput("work orders are moved to " + to + " by the service only");
    if (auto refusal = dl::transitionRefusal(dl::TransitionKind::WorkOrder, dl::workOrderTableStatus(current), toTable))
      throw badInput(*refusal);

    Json changes = {{"id", id}, {"status", to}};
    // One of the two attestations is required, depending on `noResponsiveRecords`; the other is
    // still stored when given.
    if (to == "returned") {
      const bool none = call.args.value("noResponsiveRecords", false);
      const std::string provided = trimmed(call.args, "recordsProvidedAttestation");
      const std::string searched = trimmed(call.args, "whereSearchedAttestation");
      if (none && searched.empty()) throw badInput("say where the department searched when it found no records");
      if (!none && provided.empty()) throw badInput("attest that these are all the department's records");
      changes["noResponsiveRecords"] = none;
      if (!provided.empty()) changes["recordsProvidedAttestation"] = provided;
      if (!searched.empty()) changes["whereSearchedAttestation"] = searched;
    } else if (to == "bounced") {
      const std::string reason = trimmed(call.args, "bounceReason");
      if (reason.empty()) throw badInput("a bounced work order needs a reason");
      changes["bounceReason"] = reason;
    }
    // the compare and the write are one statement: a racing move fails here
    const Json condition = order->contains("status") ? Json{{"status", {{"eq", current}}}} : Json(nullptr);
    // If this throws, neither the event nor the desk notice below happens.
    Json changed = call.store.update(model, tenant, changes, condition);

    // The payload is JSON held as text, for example {"from":"routed","to":"bounced"}.
    Json event = {{"type", to == "bounced" ? "workorder.bounced" : "workorder.transitioned"},
                  {"occurredAt", isoNow()},
                  {"actor", deskActor(call.principal)},
                  {"workOrderId", id},
                  {"payloadJson", Json{{"from", current}, {"to", to}}.dump()}};
    if (order->contains("requestId")) event["requestId"] = (*order)["requestId"];
    call.store.insertRaw(*call.model.model("Event"), tenant, std::move(event));
    desk.workOrderTransitioned(call.principal, changed, current, to);
    return {{"id", id}, {"status", to}, {"from", current}};
  });
}

}  // namespace ledgrove::svc
