// The compact rows of the request lists (the log, Today, the scorecard): what each shows of a
// request, with what they need of its stored clock and its work orders worked out here, so
// that no screen reads every request's whole clock to find a date and a word in it.
#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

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
constexpr const char* kTextFields[] = {
    "displayId",        "status",      "requesterName",     "requesterType",      "channel",
    "requesterId",      "arrivalAt",   "deemedReceiptDate", "initialResponseDue", "substantiveResponseDue",
    "appealWindowEnds", "assignedRao", "closedAt"};

const std::set<std::string> kResolved = {"closed", "withdrawn", "deflected"};

Json columnJson(const Json& row, const char* field) {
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
  const Json state = columnJson(request, "clockStateJson");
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
  const Json events = columnJson(request, "clockEventsJson");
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

// The text columns `fields` of every row of `model` kept on one of the requests `ids`, in
// the order the rows were made, as the caller may read them. A whole page's requests are
// looked up in one statement along the request index; a responder's rows go through their
// read scope, which needs each row whole, a slice of ids at a time.
void eachKeptOn(const Call& call, DeptReadScope* scope, const char* model, const std::vector<std::string>& ids,
                const std::vector<std::string>& fields, const std::function<void(const Json&)>& each) {
  const ModelDef& m = call.model(model);
  if (scope) {
    for (std::size_t at = 0; at < ids.size(); at += kSlice) {
      PageRequest req;
      req.filter = {{"requestId",
                     {{"in", std::vector<std::string>(ids.begin() + std::ptrdiff_t(at),
                                                      ids.begin() + std::ptrdiff_t(std::min(ids.size(), at + kSlice)))}}}};
      req.limit = std::size_t(kMaxRows);
      for (;;) {
        Page p = call.store().list(m, call.tenant(), req);
        for (const Json& row : p.rows)
          if (auto shaped = scope->shape(m, row)) each(*shaped);
        if (!p.next) break;
        req.after = p.next;
      }
    }
    return;
  }
  if (ids.empty()) return;
  std::string columns = "\"requestId\"";
  for (const auto& f : fields) {
    if (!m.field(f)) throw std::logic_error("no field " + f + " on " + m.name);
    columns += ", \"" + f + "\"";
  }
  auto db = call.store().pool().acquire();
  // "+_seq" keeps the order off the tenant's index, so the rows are found along the request's
  auto st = db->prepare("SELECT " + columns + " FROM \"m_" + m.name +
                        "\" WHERE \"tenantId\" = ? AND \"requestId\" IN (SELECT value FROM json_each(?)) ORDER BY +_seq");
  st.bindAll({call.tenant(), Json(ids).dump()});
  while (st.step()) {
    Json row = {{"requestId", st.text(0)}};
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (st.type(int(i) + 1) != SQLITE_NULL) row[fields[i]] = st.text(int(i) + 1);
    each(row);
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
  eachKeptOn(call, scope.get(), "WorkOrder", ids, {"deptId"}, [&](const Json& order) {
    const std::string dept = textOf(order, "deptId");
    const auto row = at.find(textOf(order, "requestId"));
    if (dept.empty() || row == at.end()) return;
    Json& depts = items[row->second]["deptIds"];
    if (depts.is_null()) depts = Json::array();
    if (std::find(depts.begin(), depts.end(), dept) == depts.end()) depts.push_back(dept);
  });
  // when each was first moved to a resolved status, by the service's own audit entries
  eachKeptOn(call, scope.get(), "Event", ids, {"type", "occurredAt", "payloadJson"}, [&](const Json& event) {
    if (textOf(event, "type") != "request.status-moved") return;
    const auto row = at.find(textOf(event, "requestId"));
    const Json payload = columnJson(event, "payloadJson");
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
