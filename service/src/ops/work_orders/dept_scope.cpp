/*
 * Decides which stored rows a department-scoped responder may read, and how much of each.
 * Visibility spreads outward from the orders of the caller's departments: load() collects those
 * orders and their requests, loadRequesters() follows the requests to their requesters, and
 * shape() tests a row against these sets. The sets are filled at first need and then kept, so an
 * order routed later goes unnoticed by an existing object.
 */
#include "ops/work_orders/dept_scope.h"

#include "core/bounded_json.h"

namespace ledgrove::svc {

namespace {

// Holding one of these besides dept-responder lifts the scope, so a role missing from this set
// leaves its holder scoped.
const std::set<std::string> kStaffRoles{"tenant-admin",    "rao",        "intake-clerk", "reviewer", "dept-responder",
                                        "appeals-officer", "supervisor", "auditor"};

// What another department's order shows: enough for "who else is working this".
const std::set<std::string> kSiblingFields{"id",       "tenantId",  "requestId", "deptId",    "status",
                                           "sequence", "createdAt", "updatedAt", "__typename"};

}  // namespace

bool isScopedResponder(const Principal& who) {
  if (!who.isUser() || !who.hasRole("dept-responder") || who.deptScope.empty()) return false;
  // For example, dept-responder with auditor is not scoped, while dept-responder with a role
  // unknown to kStaffRoles still is.
  for (const auto& r : who.roles)
    if (r != "dept-responder" && kStaffRoles.count(r)) return false;
  return true;
}

std::unique_ptr<DeptReadScope> DeptReadScope::of(ModelStore& store, const Introspection& model, const Principal& who) {
  if (!isScopedResponder(who)) return nullptr;
  return std::make_unique<DeptReadScope>(store, model, who);
}

// The store and the model are held by reference and must outlive this object; the tenant and
// departments are copied.
DeptReadScope::DeptReadScope(ModelStore& store, const Introspection& model, const Principal& who)
    : store_(store), model_(model), tenant_(who.tenantId), depts_(who.deptScope.begin(), who.deptScope.end()) {}

bool DeptReadScope::ownsOrder(const Json& order) const {
  return order.is_object() && depts_.count(order.value("deptId", "")) > 0;
}

// Read once per document: the caller's orders, and whether the agency shows siblings.
void DeptReadScope::load() {
  if (loaded_) return;
  loaded_ = true;
  if (auto tenant = store_.get(*model_.model("Tenant"), tenant_, tenant_))
    siblingsHidden_ = tenant->value("siblingReadRestricted", false) == true;
  else
    siblingsHidden_ = false;
  const ModelDef& orders = *model_.model("WorkOrder");
  // Two departments may work on the same request; the sets keep its id once.
  for (const auto& dept : depts_) {
    PageRequest page;
    page.keyEquals = {{"deptId", dept}};
    // This is a page size, not a cap: the loop follows p.next until there is none.
    page.limit = 1000;
    for (;;) {
      Page p = store_.list(orders, tenant_, page);
      for (const auto& o : p.rows) {
        orders_.insert(o.value("id", ""));
        requests_.insert(o.value("requestId", ""));
      }
      if (!p.next) break;
      page.after = p.next;
    }
  }
}

void DeptReadScope::loadRequesters() {
  if (requesters_) return;
  load();
  // Filled in before the loop, so a caller whose requests name no requester gets an empty set and
  // not a repeated lookup.
  requesters_.emplace();
  const ModelDef& requests = *model_.model("Request");
  for (const auto& id : requests_)
    if (auto request = store_.get(requests, tenant_, id))
      if (const std::string requester = textOf(*request, "requesterId"); !requester.empty()) requesters_->insert(requester);
}

// Remembers refusals as well as grants; a file that is not found, or that names no order, is
// refused. It reads orders_ without loading it, so load() must have run first, as it has in
// shape().
bool DeptReadScope::fileVisible(const std::string& id) {
  if (auto known = files_.find(id); known != files_.end()) return known->second;
  const auto file = store_.get(*model_.model("FileNode"), tenant_, id);
  const bool seen = file && file->contains("workOrderId") && (*file)["workOrderId"].is_string() &&
                    orders_.count((*file)["workOrderId"].get<std::string>()) > 0;
  files_[id] = seen;
  return seen;
}

// The request is taken by value because its cursor moves with each page. Rows that shape() refuses
// are skipped, so a page may yield fewer calls than it has rows.
void DeptReadScope::eachShaped(const ModelDef& model, PageRequest req, const std::function<void(const Json&)>& each) {
  for (;;) {
    Page p = store_.list(model, tenant_, req);
    for (const Json& row : p.rows)
      if (auto shaped = shape(model, row)) each(*shaped);
    if (!p.next) break;
    req.after = p.next;
  }
}

std::optional<Json> DeptReadScope::shape(const ModelDef& model, const Json& row) {
  if (!row.is_object()) return row;
  if (model.name == "WorkOrder") {
    // Answered from the department alone, so a caller's own order needs no load().
    if (ownsOrder(row)) return row;
    load();
    if (siblingsHidden_ || !requests_.count(row.value("requestId", ""))) return std::nullopt;
    // Copying the listed fields, instead of erasing the others, keeps a field added to the model
    // later hidden until it is listed.
    Json cut = Json::object();
    for (const auto& [k, v] : row.items())
      if (kSiblingFields.count(k)) cut[k] = v;
    return cut;
  }
  if (model.name == "FileNode") {
    load();
    // A file tied to no order is hidden, even if it belongs to a request the caller can read.
    if (!row.contains("workOrderId") || !row["workOrderId"].is_string()) return std::nullopt;
    if (!orders_.count(row["workOrderId"].get<std::string>())) return std::nullopt;
    return row;
  }
  if (model.name == "Request") {
    load();
    if (!requests_.count(row.value("id", ""))) return std::nullopt;
    return row;
  }
  if (model.name == "Requester") {
    loadRequesters();
    if (!requesters_->count(row.value("id", ""))) return std::nullopt;
    return row;
  }
  // the audit trail names orders and files: an entry is read only where its subjects are
  if (model.name == "Event") {
    load();
    // a profile's entries name the requester in their payload
    if (textOf(row, "type").rfind("requester.", 0) == 0) {
      loadRequesters();
      const Json payload = parseCallerJson(textOf(row, "payloadJson"));
      if (!payload.is_object() || !requesters_->count(textOf(payload, "requesterId"))) return std::nullopt;
    }
    const std::string requestId = row.value("requestId", "");
    const std::string orderId = row.value("workOrderId", "");
    const std::string fileId = row.value("fileNodeId", "");
    // Each subject the entry names must be readable; an empty one is skipped. An entry on a
    // visible request that also names a sibling department's order is therefore hidden.
    if (!requestId.empty() && !requests_.count(requestId)) return std::nullopt;
    if (!orderId.empty() && !orders_.count(orderId)) return std::nullopt;
    if (!fileId.empty() && !fileVisible(fileId)) return std::nullopt;
    return row;
  }
  // anything else kept on a request (its letters, appeals, fees, packages, drafts, an
  // appeal's guest links) is read where the request is; a row naming none is no one's
  if (model.field("requestId") || model.field("appealId")) {
    const std::string requestId = requestOf(row);
    load();
    if (requestId.empty() || !requests_.count(requestId)) return std::nullopt;
    return row;
  }
  // A model with neither a request nor an appeal field is not narrowed here.
  return row;
}

// The row's own requestId wins over its appeal's. An appeal that is not found is remembered as "",
// which shape() refuses.
std::string DeptReadScope::requestOf(const Json& row) {
  if (std::string id = textOf(row, "requestId"); !id.empty()) return id;
  const std::string appealId = textOf(row, "appealId");
  if (appealId.empty()) return "";
  auto known = appealRequests_.find(appealId);
  if (known == appealRequests_.end()) {
    const auto appeal = store_.get(*model_.model("Appeal"), tenant_, appealId);
    known = appealRequests_.emplace(appealId, appeal ? textOf(*appeal, "requestId") : "").first;
  }
  return known->second;
}

}  // namespace ledgrove::svc
