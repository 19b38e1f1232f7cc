/*
 * Builds the notices staff get about work orders, files and appeals and passes them to registered
 * listeners. Each cause method fills an event and an audience and hands both to write, which
 * stores the row first and then calls the listeners with the stored row. The audience is not part
 * of that row; a listener can ask it through concerns whether a given principal should see the
 * event. The listener list is guarded by a mutex.
 */
#include "domain/desk_events.h"

#include "core/util.h"

namespace ledgrove::svc {

namespace {

// The staff who follow a request through its life.
const std::set<std::string> kRequestWatchers{"rao", "supervisor", "tenant-admin"};

// Falls back to the user id when there is no user name. The result also becomes excludeUser, which
// is why concerns compares that field with both the id and the name.
std::string callerName(const Principal& p) { return p.username.empty() ? p.sub : p.username; }

}  // namespace

bool DeskAudience::concerns(const Principal& who) const {
  if (!who.isUser()) return false;
  // The exclusion comes before every grant, so a supervisor who moved a work order is left out
  // although the role matches. Without the empty check, a user with no user name would equal an
  // empty excludeUser.
  if (!excludeUser.empty() && (who.sub == excludeUser || who.username == excludeUser)) return false;
  if (users.count(who.sub) || (!who.username.empty() && users.count(who.username))) return true;
  for (const auto& r : roles)
    if (who.hasRole(r)) return true;
  // Department scope counts only together with the dept-responder role.
  if (who.hasRole("dept-responder"))
    for (const auto& d : who.deptScope)
      if (deptIds.count(d)) return true;
  return false;
}

// An outside reviewer's link acts through the public API key, not as a staff user.
std::string deskActor(const Principal& p) { return (p.kind == Principal::Kind::ApiKey ? "api-key:" : "user:") + callerName(p); }

std::string deskDeepLink(const std::string& requestId, const std::string& appealId) {
  // The request wins when both ids are given, so appealReceived sets its own link to reach the
  // appeal.
  if (!requestId.empty()) return "/requests/" + requestId;
  if (!appealId.empty()) return "/appeals/" + appealId;
  return "/dashboard";
}

void DeskEvents::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(listener));
}

Json DeskEvents::write(const std::string& tenant, const DeskEventInput& input, const DeskAudience& audience) {
  Json row = store(tenant, input);
  // If storing throws, this line is not reached and no listener hears of an event that has no row.
  tell(tenant, row, audience);
  return row;
}

Json DeskEvents::store(const std::string& tenant, const DeskEventInput& input) {
  Json fields = {
      {"type", input.type}, {"occurredAt", clock_.iso()}, {"actor", input.actor}, {"payloadJson", input.payload.dump()}};
  // An id left empty is omitted from the row instead of being stored as an empty string.
  if (!input.requestId.empty()) fields["requestId"] = input.requestId;
  if (!input.workOrderId.empty()) fields["workOrderId"] = input.workOrderId;
  if (!input.fileNodeId.empty()) fields["fileNodeId"] = input.fileNodeId;
  if (!input.appealId.empty()) fields["appealId"] = input.appealId;
  fields["deepLink"] = input.deepLink.empty() ? deskDeepLink(input.requestId, input.appealId) : input.deepLink;
  return store_.insertRaw(*model_.model("DeskEvent"), tenant, std::move(fields));
}

void DeskEvents::tell(const std::string& tenant, const Json& row, const DeskAudience& audience) {
  std::vector<Listener> listeners;
  {
    // Copies the list under the lock and calls the listeners outside it. A listener that itself
    // calls listen would otherwise lock the same non-recursive mutex twice.
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  for (const auto& l : listeners) l(tenant, row, audience);
}

Json DeskEvents::workOrderTransitioned(const Principal& actor, const Json& workOrder, const std::string& from,
                                       const std::string& to) {
  DeskEventInput e;
  e.type = "workorder.transitioned";
  e.actor = deskActor(actor);
  e.requestId = workOrder.value("requestId", "");
  e.workOrderId = workOrder.value("id", "");
  e.payload = {{"from", from}, {"to", to}, {"toState", to}, {"deptId", workOrder.value("deptId", "")}};
  DeskAudience a;
  a.roles = kRequestWatchers;
  a.roles.insert("intake-clerk");
  if (auto d = workOrder.value("deptId", ""); !d.empty()) a.deptIds.insert(d);
  a.excludeUser = callerName(actor);
  return write(actor.tenantId, e, a);
}

Json DeskEvents::workOrderRouted(const Principal& actor, const Json& workOrder) {
  DeskEventInput e;
  // Shares its type with a later move; the null `from` and the added sequence tell the two apart.
  e.type = "workorder.transitioned";
  e.actor = deskActor(actor);
  e.requestId = workOrder.value("requestId", "");
  e.workOrderId = workOrder.value("id", "");
  e.payload = {{"from", nullptr},
               {"to", "routed"},
               {"toState", "routed"},
               {"deptId", workOrder.value("deptId", "")},
               {"sequence", workOrder.value("sequence", 1)}};
  DeskAudience a;
  // This is the sole source of recipients here: without a deptId the audience stays empty and
  // concerns is false for everyone.
  if (auto d = workOrder.value("deptId", ""); !d.empty()) a.deptIds.insert(d);
  a.excludeUser = callerName(actor);
  return write(actor.tenantId, e, a);
}

Json DeskEvents::fileCleared(const Principal& actor, const Json& file) {
  DeskEventInput e;
  e.type = "file.cleared";
  e.actor = deskActor(actor);
  e.requestId = file.value("requestId", "");
  e.workOrderId = file.value("workOrderId", "");
  e.fileNodeId = file.value("id", "");
  e.payload = {{"name", file.value("name", "")}};
  DeskAudience a;
  a.roles = kRequestWatchers;
  a.excludeUser = callerName(actor);
  return write(actor.tenantId, e, a);
}

Json DeskEvents::appealReceived(const Principal& actor, const std::string& requestId, const std::string& appealId) {
  DeskEventInput e;
  e.type = "appeal.received";
  // A caller who is not a user is recorded as "requester", without the api-key form, and nobody is
  // excluded.
  e.actor = actor.isUser() ? deskActor(actor) : "requester";
  e.requestId = requestId;
  e.appealId = appealId;
  // the notice opens the appeal with what is needed to decide it, not the request page
  if (!appealId.empty()) e.deepLink = "/appeals/" + appealId;
  DeskAudience a;
  a.roles = kRequestWatchers;
  a.roles.insert("appeals-officer");
  if (actor.isUser()) a.excludeUser = callerName(actor);
  return write(actor.tenantId, e, a);
}

}  // namespace ledgrove::svc
