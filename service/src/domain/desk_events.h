#pragma once
// Desk events: the live notices signed-in staff get when something of theirs happens
// (a work order moved, a file cleared, an appeal in, a deadline near or past). Each is
// stored as a DeskEvent row and handed to the listeners (the realtime hub) together
// with the audience it concerns; the audience is not stored.
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "auth/token.h"
#include "core/clock.h"
#include "model/introspection.h"
#include "store/model_store.h"

namespace ledgrove::svc {

// Who a desk event concerns, always within its tenant: anyone holding one of `roles`,
// the named users, and department responders whose scope holds one of `deptIds`. The
// actor never hears of their own action.
struct DeskAudience {
  std::set<std::string> roles;
  std::set<std::string> users;    // user ids or user names
  std::set<std::string> deptIds;  // for responders
  std::string excludeUser;        // the actor's user id or name, when a user acted

  bool concerns(const Principal& who) const;
};

struct DeskEventInput {
  std::string type;  // a DeskEventType value
  std::string actor = "system";
  std::string requestId, workOrderId, fileNodeId, appealId;
  std::string deepLink;
  Json payload = Json::object();
};

class DeskEvents {
 public:
  using Listener = std::function<void(const std::string& tenant, const Json& row, const DeskAudience& audience)>;

  DeskEvents(ModelStore& store, const Introspection& model, Clock clock = {})
      : store_(store), model_(model), clock_(std::move(clock)) {}

  // Stores the event and tells every listener; returns the stored row.
  Json write(const std::string& tenant, const DeskEventInput& input, const DeskAudience& audience);
  // Stores the event only: a caller writing many in one transaction tells the listeners
  // (tell) once it has committed, so nobody hears of an event that was rolled back.
  Json store(const std::string& tenant, const DeskEventInput& input);
  void tell(const std::string& tenant, const Json& row, const DeskAudience& audience);
  void listen(Listener listener);

  // The causes that exist in this service; each builds the row and its audience.
  Json workOrderTransitioned(const Principal& actor, const Json& workOrder, const std::string& from, const std::string& to);
  // A new work order: its department's responders are told it was routed to them.
  Json workOrderRouted(const Principal& actor, const Json& workOrder);
  // Called by the review disposition and appeal intake handlers when they land.
  Json fileCleared(const Principal& actor, const Json& file);
  Json appealReceived(const Principal& actor, const std::string& requestId, const std::string& appealId);

 private:
  ModelStore& store_;
  const Introspection& model_;
  Clock clock_;  // dates the notices
  std::mutex mutex_;
  std::vector<Listener> listeners_;
};

// "user:<name>" for a signed-in caller, as the audit trail writes it.
std::string deskActor(const Principal& p);
// The in-app path a toast opens: the request page, else the appeal, else the dashboard.
std::string deskDeepLink(const std::string& requestId, const std::string& appealId = {});

}  // namespace ledgrove::svc
