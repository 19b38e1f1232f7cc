// The triage queue's rows: the requests still to be routed with their work orders, so
// that the page reads the orders of the requests it lists, not every order of the tenant.
#include <charconv>
#include <map>
#include <set>

#include "ops/requests/request_pages.h"
#include "ops/routing/handlers.h"

namespace ledgrove::svc {

namespace {

// what the queue and the routing form show of a request (left out when empty)
constexpr const char* kTriageFields[] = {
    "displayId", "status", "requesterName", "sourceText", "initialResponseDue", "substantiveResponseDue"};

// A stored order's sequence as a number: read straight from its column it comes as text.
Json sequenceOf(const Json& order) {
  const auto it = order.find("sequence");
  if (it == order.end() || it->is_number_integer()) return it == order.end() ? Json(nullptr) : *it;
  if (!it->is_string()) return nullptr;
  const std::string& text = it->get_ref<const std::string&>();
  std::int64_t n = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), n);
  return err == std::errc() && end == text.data() + text.size() ? Json(n) : Json(nullptr);
}

// A routed request stays in the queue until every department has at least taken its order
// up; one sent back (bounced, recalled, re-routed on expiry) comes back to it.
bool stillToRoute(const Json& row) {
  const Json& orders = row.at("workOrders");
  if (textOf(row, "status") != "routed" || orders.empty()) return true;
  static const std::set<std::string> backToTriage = {"bounced", "recalled", "expired_rerouted"};
  static const std::set<std::string> takenUp = {"acknowledged", "in_progress", "returned"};
  bool allTakenUp = true;
  for (const Json& order : orders) {
    const std::string status = textOf(order, "status");
    if (backToTriage.count(status)) return true;
    allTakenUp = allTakenUp && takenUp.count(status) > 0;
  }
  return !allTakenUp;
}

}  // namespace

// A page of the requests a router may still route (intake, or routed and not yet taken up
// everywhere), each with its work orders' department, sequence and status in the order they
// were made. The continuation covers the listing's rows, so a page may hold fewer rows than
// asked, or none, before its last.
Json listTriageRows(Call& call) {
  std::vector<std::string> fields{std::begin(kTriageFields), std::end(kTriageFields)};
  RequestPage read = readRequestPage(call, fields);
  const ModelDef& m = call.model("Request");
  Json items = Json::array();
  std::vector<std::string> ids;
  std::map<std::string, std::size_t> at;
  for (const Json& stored : read.page.rows) {
    if (read.scope && !read.scope->shape(m, stored)) continue;
    if (!routableStatus(textOf(stored, "status"))) continue;
    Json row = {{"id", textOf(stored, "id")}, {"workOrders", Json::array()}};
    for (const char* f : kTriageFields)
      if (std::string v = textOf(stored, f); !v.empty()) row[f] = std::move(v);
    at[row["id"].get<std::string>()] = items.size();
    ids.push_back(row["id"].get<std::string>());
    items.push_back(std::move(row));
  }
  eachKeptOn(call, read.scope.get(), "WorkOrder", ids, {"deptId", "sequence", "status"}, [&](const Json& stored) {
    const auto row = at.find(textOf(stored, "requestId"));
    if (row == at.end()) return;
    Json order = Json::object();
    for (const char* f : {"deptId", "status"})
      if (std::string v = textOf(stored, f); !v.empty()) order[f] = std::move(v);
    if (Json sequence = sequenceOf(stored); !sequence.is_null()) order["sequence"] = std::move(sequence);
    items[row->second]["workOrders"].push_back(std::move(order));
  });
  Json queued = Json::array();
  for (Json& row : items)
    if (stillToRoute(row)) queued.push_back(std::move(row));
  return pageAnswer(call, read, std::move(queued));
}

}  // namespace ledgrove::svc
