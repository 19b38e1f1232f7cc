// The compact rows of the request lists (the log, Today, the scorecard): what each shows of a
// request, with what they need of its stored clock and its work orders worked out here, so
// that no screen reads every request's whole clock to find a date and a word in it.
#include <algorithm>
#include <functional>
#include <ledgrove/deadlines/status_machines.hpp>
#include <ledgrove/deadlines/tenant_calendar.hpp>
#include <ledgrove/deadlines/zoned_time.hpp>
#include <map>
#include <set>
#include <stdexcept>

#include "core/error.h"
#include "graphql/resolvers.h"
#include "ops/requests/handlers.h"
#include "ops/requests/request_pages.h"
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

// what a line of Today shows of a request, and the clock that lights it
constexpr const char* kDeskFields[] = {
    "displayId", "status", "requesterName", "initialResponseDue", "substantiveResponseDue", "assignedRao", "clockStateJson"};

// what the compliance reports judge a request by
constexpr const char* kScorecardFields[] = {"status",   "arrivalAt",      "initialResponseDue", "substantiveResponseDue",
                                            "closedAt", "clockStateJson", "clockEventsJson"};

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

}  // namespace

// A whole page's requests are looked up in one statement along the request index; a
// responder's rows go through their read scope, which needs each row whole, a slice of ids
// at a time.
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
      scope->eachShaped(m, std::move(req), each);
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

RequestPage readRequestPage(Call& call, std::vector<std::string> fields) {
  const std::int64_t limit = call.args.integer("limit", 500);
  if (limit < 1 || limit > kMaxRows) throw badInput("limit must be from 1 to " + std::to_string(kMaxRows));
  const ModelDef& m = call.model("Request");
  RequestPage out;
  out.binding = gql::listingBinding("list" + m.pluralName, Json::object());
  PageRequest req;
  req.limit = std::size_t(limit);
  req.fields = std::move(fields);
  if (const std::string token = call.args.string("nextToken"); !token.empty()) {
    req.after = call.deps.paging ? call.deps.paging->open(token, call.tenant(), out.binding) : std::nullopt;
    if (!req.after) throw badInput("Invalid nextToken");
  }
  out.scope = DeptReadScope::of(call.store(), call.deps.model, call.principal);
  out.page = call.store().list(m, call.tenant(), req);
  return out;
}

Json pageAnswer(const Call& call, const RequestPage& read, Json items) {
  Json out = {{"items", std::move(items)}, {"nextToken", nullptr}};
  if (read.page.next && call.deps.paging)
    out["nextToken"] = call.deps.paging->issue(*read.page.next, call.tenant(), read.binding);
  return out;
}

// A page of the tenant's requests as the lists show them.
Json listRequestRows(Call& call) {
  std::vector<std::string> fields{std::begin(kTextFields), std::end(kTextFields)};
  fields.insert(fields.end(), {"appealed", "clockStateJson", "clockEventsJson"});
  RequestPage read = readRequestPage(call, std::move(fields));
  const ModelDef& m = call.model("Request");
  const Page& page = read.page;
  DeptReadScope* const scope = read.scope.get();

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
  eachKeptOn(call, scope, "WorkOrder", ids, {"deptId"}, [&](const Json& order) {
    const std::string dept = textOf(order, "deptId");
    const auto row = at.find(textOf(order, "requestId"));
    if (dept.empty() || row == at.end()) return;
    Json& depts = items[row->second]["deptIds"];
    if (depts.is_null()) depts = Json::array();
    if (std::find(depts.begin(), depts.end(), dept) == depts.end()) depts.push_back(dept);
  });
  // when each was first moved to a resolved status, by the service's own audit entries
  eachKeptOn(call, scope, "Event", ids, {"type", "occurredAt", "payloadJson"}, [&](const Json& event) {
    if (textOf(event, "type") != "request.status-moved") return;
    const auto row = at.find(textOf(event, "requestId"));
    const Json payload = columnJson(event, "payloadJson");
    const std::string when = textOf(event, "occurredAt");
    if (row == at.end() || when.empty() || !payload.is_object() || !kResolved.count(textOf(payload, "to"))) return;
    Json& item = items[row->second];
    if (!item.contains("resolvedMoveAt") || when < item["resolvedMoveAt"].get<std::string>()) item["resolvedMoveAt"] = when;
  });

  return pageAnswer(call, read, std::move(items));
}

// A page of the requests that give Today a line: the open ones and those with an appeal
// awaiting decision, with what their lines show. The page's continuation covers the
// listing's rows, so a page may hold fewer rows than asked, or none, before its last.
Json listDeskRows(Call& call) {
  RequestPage read = readRequestPage(call, {std::begin(kDeskFields), std::end(kDeskFields)});
  const ModelDef& m = call.model("Request");
  Json items = Json::array();
  for (const Json& stored : read.page.rows) {
    if (read.scope && !read.scope->shape(m, stored)) continue;
    Json row = {{"id", textOf(stored, "id")}};
    for (const char* f : kDeskFields)
      if (std::string_view(f) != "clockStateJson")
        if (std::string v = textOf(stored, f); !v.empty()) row[f] = std::move(v);
    addClockFacts(row, stored);
    const bool open = deadlines::isOpenRequestStatus(textOf(stored, "status"));
    if (!open && !row.contains("appealOpen")) continue;
    // no line of Today reads the denial
    row.erase("constructiveDenial");
    items.push_back(std::move(row));
  }
  return pageAnswer(call, read, std::move(items));
}

namespace {

// The tenant-local date of a stored instant; "" when there is none or it cannot be read.
std::string zonedDayOf(const std::string& instant, const std::string& zone) {
  if (instant.empty()) return {};
  const auto local = deadlines::instantToZonedTime(instant, zone);
  return local ? local.value().date : std::string();
}

// Whether the request's stored clock records a constructive denial that happened by the time
// it was answered (`resolvedOn`): the engine dates one ahead for a deadline still to come, so
// one dated after the answer did not happen. An undated denial always counts.
bool deniedBy(const Json& row, const std::string& resolvedOn) {
  const auto denial = row.find("constructiveDenial");
  if (denial == row.end()) return false;
  const std::string date = denial->get<std::string>();
  return date.empty() || date <= resolvedOn;
}

}  // namespace

// A page of the requests as the compliance reports judge them: when each arrived, its status,
// and whether an open one is overdue today (its due date passed while its clock runs) or a
// resolved one was answered on time (no constructive denial by the day it was answered: its
// first grant or denial, else the day the record shows it resolved, else today).
Json listScorecardRows(Call& call) {
  RequestPage read = readRequestPage(call, {std::begin(kScorecardFields), std::end(kScorecardFields)});
  const ModelDef& m = call.model("Request");
  const Json tenant = call.findRow("Tenant", call.tenant()).value_or(Json(nullptr));
  const std::string zone = deadlines::tenantTimeZone(tenant);
  const std::string today = tenantToday(call);

  Json items = Json::array();
  // the resolved rows whose answer the record must date (a dated denial and no first
  // response), with their stored closing instant
  std::map<std::string, std::string> undated;
  std::vector<std::string> ids;
  std::vector<Json> facts;
  for (const Json& stored : read.page.rows) {
    if (read.scope && !read.scope->shape(m, stored)) continue;
    Json row = {{"id", textOf(stored, "id")}};
    for (const char* f : {"status", "arrivalAt"})
      if (std::string v = textOf(stored, f); !v.empty()) row[f] = std::move(v);
    Json clock = Json::object();
    addClockFacts(clock, stored);
    const std::string status = textOf(stored, "status");
    if (deadlines::isOpenRequestStatus(status)) {
      std::string due = textOf(stored, "substantiveResponseDue");
      if (due.empty()) due = textOf(stored, "initialResponseDue");
      const std::string state = textOf(clock, "clockState");
      if (!due.empty() && (state.empty() || state == "running") && today > due) row["overdue"] = true;
    } else if (kResolved.count(status)) {
      const auto denial = clock.find("constructiveDenial");
      if (denial != clock.end() && !denial->get<std::string>().empty() && !clock.contains("firstResponseOn")) {
        undated[row["id"].get<std::string>()] = textOf(stored, "closedAt");
        ids.push_back(row["id"].get<std::string>());
      }
    }
    facts.push_back(std::move(clock));
    items.push_back(std::move(row));
  }
  // when each of those was first moved to a resolved status, by the service's own audit entries
  std::map<std::string, std::string> movedAt;
  eachKeptOn(call, read.scope.get(), "Event", ids, {"type", "occurredAt", "payloadJson"}, [&](const Json& event) {
    if (textOf(event, "type") != "request.status-moved") return;
    const Json payload = columnJson(event, "payloadJson");
    const std::string when = textOf(event, "occurredAt");
    if (when.empty() || !payload.is_object() || !kResolved.count(textOf(payload, "to"))) return;
    auto [it, added] = movedAt.try_emplace(textOf(event, "requestId"), when);
    if (!added && when < it->second) it->second = when;
  });
  for (std::size_t i = 0; i < items.size(); ++i) {
    Json& row = items[i];
    if (!kResolved.count(textOf(row, "status"))) continue;
    std::string resolvedOn = textOf(facts[i], "firstResponseOn");
    if (const auto closed = undated.find(textOf(row, "id")); resolvedOn.empty() && closed != undated.end()) {
      const auto moved = movedAt.find(closed->first);
      resolvedOn = zonedDayOf(moved == movedAt.end() ? std::string() : moved->second, zone);
      if (resolvedOn.empty()) resolvedOn = zonedDayOf(closed->second, zone);
    }
    if (resolvedOn.empty()) resolvedOn = today;
    if (!deniedBy(facts[i], resolvedOn)) row["onTime"] = true;
  }
  return pageAnswer(call, read, std::move(items));
}

}  // namespace ledgrove::svc
