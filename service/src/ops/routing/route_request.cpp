// A request sent to one department: the work order that carries what to return and by when.
#include <ledgrove/deadlines/calendar.hpp>
#include <ledgrove/deadlines/status_machines.hpp>

#include <ledgrove/deadlines/tenant_calendar.hpp>
#include <ledgrove/deadlines/zoned_time.hpp>
#include "core/bounded_json.h"
#include "core/error.h"
#include "domain/desk_events.h"
#include "domain/sweep_people.h"
#include "ops/routing/handlers.h"

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

// Makes and announces work orders for both ways of routing. routeRequest checks the arguments and
// calls createWorkOrder inside call.write(); createWorkOrder reads the request's orders through
// ordersOfRequest, refuses a clash, then stores the order and its audit entry. Once the
// transaction is over, announceWorkOrder tells the desk and queues the mail. Calling
// createWorkOrder outside a transaction would let another order slip in between its check and its
// insert.
std::vector<Json> ordersOfRequest(const Call& call, const std::string& requestId) {
  std::vector<Json> rows;
  PageRequest page;
  page.keyEquals = {{"requestId", requestId}};
  page.limit = 500;
  for (;;) {
    Page p = call.store().list(call.model("WorkOrder"), call.tenant(), page);
    for (auto& r : p.rows) rows.push_back(std::move(r));
    // Stopping after the first page would hide later orders from the clash check: 1,200 orders
    // take three reads, of 500, 500 and 200.
    if (!p.next) break;
    page.after = p.next;
  }
  return rows;
}

namespace {

// An empty list passes, since there is no element to fail the test.
bool isTextList(const Json& v) {
  if (!v.is_array()) return false;
  for (const auto& x : v)
    if (!x.is_string()) return false;
  return true;
}

// What to return, as the page writes it; anything else would be read back as nothing.
Json checkedReturnSpec(const Args& args) {
  // Null tells routeRequest that nothing was asked for, and the order is stored without a
  // specification.
  if (!args.has("returnSpecJson")) return nullptr;
  const Json raw = args.raw("returnSpecJson");
  Json wanted = raw;
  // Both a JSON object and text holding one are accepted; from here on they get the same checks.
  if (raw.is_string()) {
    wanted = parseCallerJson(raw.get<std::string>());
    if (wanted.is_discarded()) throw badInput("returnSpecJson is not valid JSON");
  }
  if (!wanted.is_object()) throw badInput("returnSpecJson must be a JSON object");
  // No member is required, so an empty object passes, but a member outside the known names is
  // refused rather than dropped unnoticed.
  for (const auto& [k, v] : wanted.items()) {
    if (k == "instructions" || k == "exclusions") {
      if (!v.is_string()) throw badInput("returnSpecJson." + k + " must be text");
    } else if (k == "recordTypes" || k == "formats") {
      if (!isTextList(v)) throw badInput("returnSpecJson." + k + " must be a list of texts");
    } else if (k == "dateRange") {
      if (!v.is_object()) throw badInput("returnSpecJson.dateRange must be an object");
      for (const auto& [bound, date] : v.items()) {
        if (bound != "from" && bound != "to") throw badInput("returnSpecJson.dateRange has no member " + bound);
        requireRealDate("returnSpecJson.dateRange." + bound, date.is_string() ? date.get<std::string>() : "");
      }
    } else {
      throw badInput("returnSpecJson has no member " + k);
    }
  }
  return wanted;
}

}  // namespace

// A request stays routable once routed, so that it can be sent to further departments one at a
// time.
bool routableStatus(const std::string& status) { return status.empty() || status == "intake" || status == "routed"; }

Json createWorkOrder(const Call& call, const std::string& requestId, const NewWorkOrder& order, const Json& auditExtra) {
  for (const Json& existing : ordersOfRequest(call, requestId)) {
    // Sequences are counted per department: two departments may both hold number 1 on the same
    // request.
    if (textOf(existing, "deptId") != order.deptId) continue;
    const std::string stored = textOf(existing, "status");
    const std::string status = stored.empty() ? "routed" : stored;
    if (!dl::isTerminalWorkOrderStatus(dl::workOrderTableStatus(status)))
      throw conflict("department " + order.deptId + " already has an active work order on this request");
    // An ended order frees the department but not its number: after an ended order 1, another 1 is
    // refused and 2 goes through.
    const auto seq = existing.find("sequence");
    if (seq != existing.end() && seq->is_number_integer() && seq->get<std::int64_t>() == order.sequence)
      throw badInput("sequence " + std::to_string(order.sequence) + " is already used by department " + order.deptId +
                     " on this request");
  }
  Json fields = {{"requestId", requestId}, {"deptId", order.deptId}, {"sequence", order.sequence}, {"status", "routed"}};
  if (!order.internalDue.empty()) fields["internalDue"] = order.internalDue;
  if (!order.returnSpecInstructions.empty()) fields["returnSpecInstructions"] = order.returnSpecInstructions;
  if (!order.returnSpecJson.empty()) fields["returnSpecJson"] = order.returnSpecJson;
  Json row = call.store().insertRaw(call.model("WorkOrder"), call.tenant(), std::move(fields));
  Json payload = {{"deptId", order.deptId}, {"sequence", order.sequence}};
  if (!order.internalDue.empty()) payload["internalDue"] = order.internalDue;
  // Copied last, so an extra member with the same name as one above replaces it. autoRouteRequest
  // adds auto and confidence this way.
  for (const auto& [k, v] : auditExtra.items()) payload[k] = v;
  call.audit("workorder.routed", requestId, payload, {{"workOrderId", row["id"]}});
  return row;
}

namespace {

// The department's responders who keep e-mail on hear of the new order by mail (and whoever
// covers for them today); it waits out their quiet hours like any routine reminder.
void mailWorkOrderRouted(const Call& call, const Json& order) {
  // Without a notice queue only the mail is left out; the desk event has already gone.
  if (call.deps.notices == nullptr) return;
  const std::string tenant = call.tenant(), deptId = textOf(order, "deptId"), requestId = textOf(order, "requestId");
  const Json tenantRow = call.store().get(call.model("Tenant"), tenant, tenant).value_or(Json::object());
  const auto local = dl::instantToZonedTime(call.now(), dl::tenantTimeZone(tenantRow));
  // Cover is looked up by the tenant's local date, which near midnight can differ from the UTC
  // one.
  const SweepPeople people(call.store().listAll(call.model("Membership"), tenant),
                           call.store().listAll(call.model("CoverageRule"), tenant), local ? local.value().date : "");
  // A set, so someone reached by more than one path is still listed once. A member with no
  // emailNotifications value counts as having mail on.
  std::set<std::string> recipients;
  for (const auto& userId : people.responders(deptId))
    if (people.member(userId)->value("emailNotifications", Json(true)) != false) recipients.insert(userId);
  if (recipients.empty()) return;

  const auto request = call.findRow("Request", requestId);
  const std::string displayId = request ? trim(textOf(*request, "displayId")) : "";
  // The reference goes into the subject, which has to be one line, so a display id that is blank
  // or contains a line break gives way to the request id.
  const std::string reference = displayId.empty() || hasLineBreak(displayId) ? requestId : displayId;
  const auto dept = call.findRow("Department", deptId);
  std::string name = dept ? trim(textOf(*dept, "name")) : "";
  // An empty name makes the subject drop its brackets and the body say "your department".
  if (hasLineBreak(name)) name.clear();
  const std::string due = textOf(order, "internalDue");
  const std::string origin = call.deps.linkOrigin == nullptr ? std::string() : *call.deps.linkOrigin;

  StaffNotice n;
  // Built from the order's id, so the same order gives the same key each time and different orders
  // give different ones.
  n.key = "workorder.routed|" + textOf(order, "id");
  n.kind = NoticeKind::Routine;
  n.requestId = requestId;
  n.subject = "New request for your department: " + reference + (name.empty() ? "" : " (" + name + ")");
  n.body = "Request " + reference + " was sent to " + (name.empty() ? std::string("your department") : name) +
           " for the records it holds." + (due.empty() ? "" : " Please respond by " + due + ".") +
           "\n\nOpen it in the desk: " + origin + deskDeepLink(requestId) + "\n";
  queueStaffNotice(*call.deps.notices, tenant, people, recipients, n, origin, call.now());
}

}  // namespace

// Takes the stored row, not a NewWorkOrder, because the notice key needs the id given at insert.
void announceWorkOrder(const Call& call, const Json& order) {
  call.deps.desk.workOrderRouted(call.principal, order);
  mailWorkOrderRouted(call, order);
}

// One work order for one department, made in `routed`; the page moves the request itself.
Json routeRequest(Call& call) {
  const std::string requestId = call.args.string("requestId");
  const Json request = call.requireRow("Request", requestId);
  const std::string status = textOf(request, "status");
  if (!routableStatus(status)) throw badInput("request " + requestId + " is " + status + " and cannot be routed");

  NewWorkOrder order;
  order.deptId = call.args.string("deptId");
  if (order.deptId.empty() || !call.findRow("Department", order.deptId)) throw badInput("unknown department " + order.deptId);
  const Json sequence = call.args.raw("sequence");
  // The range is tested on the 64-bit value, before the cast to int: 4294967297 is refused here,
  // where a 32-bit int could have turned it into 1.
  if (!sequence.is_number_integer() || sequence.get<std::int64_t>() < 1 || sequence.get<std::int64_t>() > 1'000'000)
    throw badInput("sequence must be a whole number of at least 1");
  order.sequence = static_cast<int>(sequence.get<std::int64_t>());
  order.internalDue = call.args.optionalDate("internalDue", true);
  order.returnSpecInstructions = call.args.trimmed("returnSpecInstructions");
  // Written out again from the parsed object, so a specification sent as text and one sent as an
  // object are stored in the same form.
  if (const Json wanted = checkedReturnSpec(call.args); !wanted.is_null()) order.returnSpecJson = wanted.dump();

  // the check for an active order and the insert are one transaction: two clerks routing
  // the same department at once make one order, and the second is told why
  const Json row = call.write([&] { return createWorkOrder(call, requestId, order); });
  // A refusal in createWorkOrder throws past this line, so a rejected order is never announced.
  announceWorkOrder(call, row);
  return {{"id", row["id"]}, {"deptId", order.deptId}, {"sequence", order.sequence}, {"status", "routed"}};
}

}  // namespace ledgrove::svc
