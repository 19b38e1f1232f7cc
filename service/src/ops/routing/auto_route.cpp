// Routing by the local scorer: departments whose records inventory matches the request
// text well enough are routed at once (and can be undone); weaker matches wait as
// suggestions for staff to decide.
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include <ledgrove/deadlines/clock.hpp>
#include <ledgrove/deadlines/status_machines.hpp>
#include <ledgrove/deadlines/tenant_calendar.hpp>

#include "core/bounded_json.h"
#include "core/error.h"
#include "core/util.h"
#include "domain/ai_settings.h"
#include "ops/routing/handlers.h"
#include "ops/routing/route_scorer.h"

namespace ledgrove::svc {

namespace dl = ledgrove::deadlines;

namespace {

// autoRouteRequest scores the departments against the request text, then in one transaction turns
// each score into a work order, a suggestion or nothing, and announces the orders after it. The
// ai.auto_routed event it writes is what undoAutoRoute works from: that event's payload names the
// work orders to recall, and its id marks the undo as done. Both treat an order without a status
// as routed when they ask whether a department is still busy.
Json storedJsonOrNull(const Json& row, const char* field) {
  auto it = row.find(field);
  if (it == row.end() || it->is_null()) return nullptr;
  if (it->is_string()) {
    Json v = parseCallerJson(it->get<std::string>());
    // Text that does not parse reads as null, just like an absent field, so callers need only test
    // the shape of what they get.
    return v.is_discarded() ? Json(nullptr) : v;
  }
  return *it;
}

// The agency's own gate when it set a usable one, else the default.
double routeThreshold(const Json& aiConfig) {
  if (aiConfig.is_object()) {
    auto it = aiConfig.find("routeThreshold");
    if (it != aiConfig.end() && it->is_number()) {
      const double t = it->get<double>();
      // The gate must lie above 0 and at most 1: 0.6 is taken, while 0 or 60 falls through to the
      // default.
      if (std::isfinite(t) && t > 0 && t <= 1) return t;
    }
  }
  return kDefaultRouteThreshold;
}

std::vector<InventoryEntry> routingInventory(const Call& call) {
  std::vector<InventoryEntry> out;
  for (const Json& r : call.store().listAll(call.model("DeptRecord"), call.tenant())) {
    InventoryEntry e;
    e.deptId = textOf(r, "deptId");
    e.name = textOf(r, "name");
    if (auto k = r.find("keywords"); k != r.end() && k->is_array())
      for (const auto& word : *k)
        if (word.is_string()) e.keywords.push_back(word.get<std::string>());
    // An entry without a department could not be routed anywhere, so it never reaches the scorer.
    if (!e.deptId.empty()) out.push_back(std::move(e));
  }
  return out;
}

bool isActive(const Json& order) {
  const std::string s = textOf(order, "status");
  // createWorkOrder reads an absent status the same way; if the two differed, a department could
  // pass as free here and then be refused there, ending the whole run.
  return !dl::isTerminalWorkOrderStatus(dl::workOrderTableStatus(s.empty() ? "routed" : s));
}

}  // namespace

Json autoRouteRequest(Call& call) {
  const std::string requestId = call.args.string("requestId");
  const Json request = call.requireRow("Request", requestId);
  const std::string status = textOf(request, "status");
  if (!routableStatus(status)) throw badInput("request " + requestId + " is " + status + " and cannot be routed");
  const Json tenantRow = call.findRow("Tenant", call.tenant()).value_or(Json(nullptr));
  const Json aiConfig = tenantRow.is_object() ? storedJsonOrNull(tenantRow, "aiConfigJson") : Json(nullptr);
  const double threshold = routeThreshold(aiConfig);
  // Built in full before the first return, so a skipped call answers with the same members as one
  // that ran.
  Json answer = {{"skipped", false},           {"reason", ""},           {"routed", Json::array()},
                 {"belowGate", Json::array()}, {"threshold", threshold}, {"routedByEventId", ""}};
  if (!aiKindEnabled(aiConfig, "routing")) {
    answer["skipped"] = true;
    answer["reason"] = "disabled";
    return answer;
  }

  // The inventory can name a department that has no row of its own; scores for such ids are
  // dropped below.
  std::set<std::string> departments;
  for (const Json& d : call.store().listAll(call.model("Department"), call.tenant())) departments.insert(textOf(d, "id"));
  // The substantive date wins; the initial one serves only when the request has no substantive
  // date.
  std::string due = textOf(request, "substantiveResponseDue");
  if (due.empty()) due = textOf(request, "initialResponseDue");
  const std::vector<DepartmentScore> scores = scoreDepartments(textOf(request, "sourceText"), routingInventory(call));

  Json routedEvent;
  std::vector<Json> created;
  call.write([&] {
    // read inside the transaction, so a concurrent routing is seen and never doubled
    const std::vector<Json> orders = ordersOfRequest(call, requestId);
    // Busy departments are left out altogether, with neither an order nor a suggestion.
    std::set<std::string> busy;
    std::vector<dl::ExistingWorkOrder> existing;
    for (const Json& o : orders) {
      const std::string dept = textOf(o, "deptId");
      if (isActive(o)) busy.insert(dept);
      // Ended orders are listed along with active ones, because createWorkOrder refuses a sequence
      // the department has used before, whatever became of that order.
      if (auto s = o.find("sequence"); s != o.end() && s->is_number_integer()) existing.push_back({dept, s->get<int>()});
    }
    // Keeps a second run from suggesting a department whose guess is still waiting. A guess
    // already decided is not in the set, so that department can be suggested again.
    std::set<std::string> openGuesses;
    for (const Json& s : call.store().listAll(call.model("Suggestion"), call.tenant()))
      if (textOf(s, "requestId") == requestId && textOf(s, "kind") == "routing-below-gate" && textOf(s, "state") == "open")
        if (Json c = storedJsonOrNull(s, "contentJson"); c.is_object()) openGuesses.insert(textOf(c, "deptId"));

    std::vector<std::string> confident;
    // Holds pointers into scores, which therefore must not be changed or go out of scope while
    // this map is in use.
    std::map<std::string, const DepartmentScore*> byDept;
    for (const auto& score : scores) {
      if (!departments.count(score.deptId) || busy.count(score.deptId)) continue;
      byDept[score.deptId] = &score;
      // without a legal date there is no internal date to give, so staff decide
      if (score.confidence >= threshold && dl::isRealYmd(due)) {
        // With a gate of 0.6 and a real due date, a score of 0.72 lands here. The same 0.72
        // without a real date, or a 0.4 with one, goes on to become a suggestion.
        confident.push_back(score.deptId);
        continue;
      }
      // Tested after the gate, so an open guess does not stop a department that now scores high
      // enough from being routed.
      if (openGuesses.count(score.deptId)) continue;
      Json content = {{"deptId", score.deptId},
                      {"confidence", score.confidence},
                      {"recordTypes", score.recordTypes},
                      {"rationale", score.rationale}};
      Json provenance = {{"modelId", kRouteScorerModelId},
                         {"promptVersion", kRouteScorerVersion},
                         {"confidence", score.confidence},
                         {"method", "records-inventory words matched in the request text; no language model"}};
      Json row = call.store().insertRaw(call.model("Suggestion"), call.tenant(),
                                        {{"kind", "routing-below-gate"},
                                         {"state", "open"},
                                         {"targetKind", "request"},
                                         {"targetId", requestId},
                                         {"requestId", requestId},
                                         {"contentJson", content.dump()},
                                         {"provenanceJson", provenance.dump()}});
      call.audit("ai.suggestion_created", requestId,
                 {{"suggestionId", row["id"]}, {"deptId", score.deptId}, {"confidence", score.confidence}});
      answer["belowGate"].push_back({{"suggestionId", row["id"]}, {"deptId", score.deptId}, {"confidence", score.confidence}});
    }
    // Leaves the lambda, not the handler: the suggestions made so far stay in the answer,
    // routedByEventId stays empty and there is nothing to announce.
    if (confident.empty()) return;

    const dl::BusinessCalendar calendar = dl::tenantBusinessCalendar(tenantRow);
    Json workOrderIds = Json::array();
    for (const auto& planned : dl::planWorkOrders(confident, due, calendar, std::nullopt, existing)) {
      NewWorkOrder order;
      order.deptId = planned.deptId;
      order.sequence = planned.sequence;
      order.internalDue = planned.internalDue;
      // Each confident department was entered in byDept first, so at() finds the score of a
      // department planned from that list.
      const DepartmentScore& score = *byDept.at(planned.deptId);
      Json row = createWorkOrder(call, requestId, order, {{"auto", true}, {"confidence", score.confidence}});
      workOrderIds.push_back(row["id"]);
      answer["routed"].push_back({{"deptId", planned.deptId},
                                  {"workOrderId", row["id"]},
                                  {"sequence", planned.sequence},
                                  {"internalDue", planned.internalDue},
                                  {"confidence", score.confidence}});
      created.push_back(std::move(row));
    }
    // A request that is already routed needs no move. Otherwise the update is conditional on the
    // status read before the transaction, except when the row had no status member to compare.
    if (status.empty() || status == "intake") {
      const Json condition = request.contains("status") ? Json{{"status", {{"eq", status}}}} : Json(nullptr);
      call.store().update(call.model("Request"), call.tenant(), {{"id", requestId}, {"status", "routed"}}, condition);
    }
    // undoAutoRoute finds its orders through workOrderIds in this payload, so the event type and
    // that member name have to stay in step with it.
    routedEvent = call.audit("ai.auto_routed", requestId,
                             {{"workOrderIds", workOrderIds},
                              {"threshold", threshold},
                              {"modelId", kRouteScorerModelId},
                              {"fromStatus", status.empty() ? "intake" : status}});
    answer["routedByEventId"] = routedEvent["id"];
  });
  // Waits until call.write() has returned, so no department hears of an order whose transaction
  // failed.
  for (const Json& row : created) announceWorkOrder(call, row);
  return answer;
}

Json undoAutoRoute(Call& call) {
  const std::string requestId = call.args.string("requestId");
  const std::string eventId = call.args.string("routedByEventId");
  const Json request = call.requireRow("Request", requestId);
  const auto event = call.findRow("Event", eventId);
  if (!event || textOf(*event, "type") != "ai.auto_routed" || textOf(*event, "requestId") != requestId)
    throw badInput("event " + eventId + " is not an automatic routing of request " + requestId);
  const Json payload = storedJsonOrNull(*event, "payloadJson");
  // A payload that cannot be read leaves this set empty; the undo then recalls no order.
  std::set<std::string> ids;
  if (payload.is_object() && payload.contains("workOrderIds") && payload["workOrderIds"].is_array())
    for (const auto& id : payload["workOrderIds"])
      if (id.is_string()) ids.insert(id.get<std::string>());

  Json recalled = Json::array();
  call.write([&] {
    PageRequest page;
    page.keyEquals = {{"requestId", requestId}};
    page.limit = 500;
    // Goes through the request's events page by page inside the transaction, so a repeated undo
    // meets the entry the first one wrote and is refused.
    for (;;) {
      Page p = call.store().list(call.model("Event"), call.tenant(), page);
      for (const Json& e : p.rows)
        if (textOf(e, "type") == "ai.auto_route_undone") {
          const Json undone = storedJsonOrNull(e, "payloadJson");
          if (undone.is_object() && textOf(undone, "routedByEventId") == eventId)
            throw conflict("this automatic routing was already undone");
        }
      if (!p.next) break;
      page.after = p.next;
    }
    bool anyActive = false;
    for (const Json& order : ordersOfRequest(call, requestId)) {
      const std::string id = textOf(order, "id");
      // an order the department has already taken up stays theirs
      if (ids.count(id) && textOf(order, "status") == "routed") {
        // The update repeats the status test as its own condition, tying the recall to an order
        // that is still routed.
        call.store().update(call.model("WorkOrder"), call.tenant(), {{"id", id}, {"status", "recalled"}},
                            {{"status", {{"eq", "routed"}}}});
        recalled.push_back(id);
      } else if (isActive(order)) {
        anyActive = true;
      }
    }
    const std::string status = textOf(request, "status");
    // If orders A and B were routed together and A is already in progress, only B is recalled; A
    // counts as active and the request stays routed. An active order made by hand holds it there
    // too.
    const bool backToIntake = !anyActive && status == "routed";
    if (backToIntake)
      call.store().update(call.model("Request"), call.tenant(), {{"id", requestId}, {"status", "intake"}},
                          {{"status", {{"eq", "routed"}}}});
    // The routedByEventId written here is what the search above compares, so it is what makes an
    // undo happen once.
    call.audit("ai.auto_route_undone", requestId,
               {{"routedByEventId", eventId}, {"recalled", recalled}, {"requestBackToIntake", backToIntake}});
  });
  return {{"requestId", requestId}, {"recalled", recalled}};
}

}  // namespace ledgrove::svc
