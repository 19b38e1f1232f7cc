// The compact rows of the request lists (the log, Today, the scorecard): what each shows of a
// request, with what they need of its stored clock and its work orders worked out here, so
// that no screen reads every request's whole clock to find a date and a word in it.
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "core/error.h"
#include "graphql/resolvers.h"
#include "ops/requests/handlers.h"
#include "ops/work_orders/dept_scope.h"
#include "store/paging.h"

namespace ledgrove::svc {

namespace {

constexpr std::int64_t kMaxRows = 5000;
// one `in` term of a look-up names at most this many rows
constexpr std::size_t kSlice = 100;

// the request's own fields a row carries as stored (left out when empty)
constexpr const char* kTextFields[] = {"displayId",  "status",        "requesterName",      "requesterType",
                                       "channel",    "requesterId",   "arrivalAt",          "deemedReceiptDate",
                                       "initialResponseDue", "substantiveResponseDue", "appealWindowEnds",
                                       "assignedRao", "closedAt"};

const std::set<std::string> kResolved = {"closed", "withdrawn", "deflected"};

Json storedJson(const Json& row, const char* field) {
  const auto it = row.find(field);
  if (it == row.end()) return nullptr;
  if (it->is_string()) return Json::parse(it->get<std::string>(), nullptr, false);
  return *it;
}

std::string dateIn(const Json& holder, const char* key) {
  const auto it = holder.find(key);
  return it != holder.end() && it->is_object() ? textOf(*it, "date") : std::string();
}

// What the lists need of the stored clock: its state word, the open appeal and when its
// decision is due (the engine's date at the top, else the last open cycle's own), the
// constructive denial and its date ("" when undated), and the first grant or denial.
void addClockFacts(Json& out, const Json& request) {
  const Json state = storedJson(request, "clockStateJson");
  if (state.is_object()) {
    if (std::string word = textOf(state, "clockState"); !word.empty()) out["clockState"] = word;
    if (auto cycles = state.find("appealCycles"); cycles != state.end() && cycles->is_array()) {
      const Json* open = nullptr;
      for (const Json& c : *cycles)
        if (c.is_object() && c.value("open", Json(false)) == true) open = &c;
      if (open != nullptr) {
        out["appealOpen"] = true;
        std::string due = dateIn(state, "appealDeterminationDue");
        if (due.empty()) due = dateIn(*open, "determinationDue");
        if (!due.empty()) out["appealDue"] = due;
      }
    }
    if (auto denial = state.find("constructiveDenial"); denial != state.end() && !denial->is_null())
      out["constructiveDenial"] = denial->is_object() ? textOf(*denial, "date") : std::string();
  }
  const Json events = storedJson(request, "clockEventsJson");
  if (!events.is_array()) return;
  std::string first;
  for (const Json& e : events) {
    if (!e.is_object()) continue;
    const std::string type = textOf(e, "type");
    const std::string date = textOf(e, "date");
    if ((type == "grant" || type == "denial") && !date.empty() && (first.empty() || date < first)) first = date;
  }
  if (!first.empty()) out["firstResponseOn"] = first;
}

// Every row of `model` whose `key` is one of `ids`, as the caller may read it, a slice at a time.
void eachKeptOn(const Call& call, DeptReadScope* scope, const char* model, const char* key, const std::vector<std::string>& ids,
                Json extra, const std::vector<std::string>& fields, const std::function<void(const Json&)>& each) {
  const ModelDef& m = call.model(model);
  for (std::size_t at = 0; at < ids.size(); at += kSlice) {
    PageRequest req;
    req.filter = extra;
    req.filter[key] = {{"in", Json(std::vector<std::string>(ids.begin() + std::ptrdiff_t(at),
                                                            ids.begin() + std::ptrdiff_t(std::min(ids.size(), at + kSlice))))}};
    req.limit = 5000;
    // a responder's view of a row needs all of it
    if (!scope) req.fields = fields;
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
}

}  // namespace

// A page of the tenant's requests in the plain listing's order, as the lists show them. Its
// continuation tokens are the listing's own, so the page starts `listPageTokens` hands out
// for Request start its pages too. A responder sees the rows their plain listing shows.
Json listRequestRows(Call& call) {
  const std::int64_t limit = call.args.integer("limit", 500);
  if (limit < 1 || limit > kMaxRows) throw badInput("limit must be from 1 to " + std::to_string(kMaxRows));
  const ModelDef& m = call.model("Request");
  const std::string binding = gql::listingBinding("list" + m.pluralName, Json::object());
  PageRequest req;
  req.limit = std::size_t(limit);
  req.fields = {std::begin(kTextFields), std::end(kTextFields)};
  req.fields.insert(req.fields.end(), {"appealed", "clockStateJson", "clockEventsJson"});
  if (const std::string token = call.args.string("nextToken"); !token.empty()) {
    req.after = call.deps.paging ? call.deps.paging->open(token, call.tenant(), binding) : std::nullopt;
    if (!req.after) throw badInput("Invalid nextToken");
  }
  auto scope = DeptReadScope::of(call.store(), call.deps.model, call.principal);
  Page page = call.store().list(m, call.tenant(), req);

  Json items = Json::array();
  std::vector<std::string> ids;
  std::map<std::string, std::size_t> at;
  for (const Json& stored : page.rows) {
    if (scope && !scope->shape(m, stored)) continue;
    Json row = {{"id", textOf(stored, "id")}};
    for (const char* f : kTextFields)
      if (std::string v = textOf(stored, f); !v.empty()) row[f] = std::move(v);
    if (stored.value("appealed", Json(false)) == true) row["appealed"] = true;
    addClockFacts(row, stored);
    at[row["id"].get<std::string>()] = items.size();
    ids.push_back(row["id"].get<std::string>());
    items.push_back(std::move(row));
  }
  // each request's departments, distinct and in the order its work orders were made
  eachKeptOn(call, scope.get(), "WorkOrder", "requestId", ids, Json::object(), {"requestId", "deptId"}, [&](const Json& order) {
    const std::string dept = textOf(order, "deptId");
    const auto row = at.find(textOf(order, "requestId"));
    if (dept.empty() || row == at.end()) return;
    Json& depts = items[row->second]["deptIds"];
    if (depts.is_null()) depts = Json::array();
    if (std::find(depts.begin(), depts.end(), dept) == depts.end()) depts.push_back(dept);
  });
  // when each was first moved to a resolved status, by the service's own audit entries
  eachKeptOn(call, scope.get(), "Event", "requestId", ids, {{"type", {{"eq", "request.status-moved"}}}},
             {"requestId", "occurredAt", "payloadJson"}, [&](const Json& event) {
               const auto row = at.find(textOf(event, "requestId"));
               const Json payload = storedJson(event, "payloadJson");
               const std::string when = textOf(event, "occurredAt");
               if (row == at.end() || when.empty() || !payload.is_object() || !kResolved.count(textOf(payload, "to"))) return;
               Json& item = items[row->second];
               if (!item.contains("resolvedMoveAt") || when < item["resolvedMoveAt"].get<std::string>()) item["resolvedMoveAt"] = when;
             });

  Json out = {{"items", std::move(items)}, {"nextToken", nullptr}};
  if (page.next && call.deps.paging) out["nextToken"] = call.deps.paging->issue(*page.next, call.tenant(), binding);
  return out;
}

}  // namespace ledgrove::svc
