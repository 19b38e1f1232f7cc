#pragma once
// The routing area's handlers; their rights are in area.cpp.
#include <string>
#include <vector>

#include "ops/call.h"

namespace ledgrove::svc {

Json routeRequest(Call& call);      // route_request.cpp
Json decideSuggestion(Call& call);  // suggestion_decision.cpp
Json autoRouteRequest(Call& call);  // auto_route.cpp
Json undoAutoRoute(Call& call);     // auto_route.cpp
Json listTriageRows(Call& call);    // triage_rows.cpp

// One work order to create on a request, as routing and auto-routing both make them.
struct NewWorkOrder {
  std::string deptId;
  int sequence = 1;
  std::string internalDue;             // empty: none
  std::string returnSpecInstructions;  // empty: none
  std::string returnSpecJson;          // empty: none
};

// Inside call.write(): refuses a department that already has an active order on the
// request or a sequence it has used there, then stores the order in `routed` with its
// audit entry. Returns the stored row.
Json createWorkOrder(const Call& call, const std::string& requestId, const NewWorkOrder& order,
                     const Json& auditExtra = Json::object());
// Every work order of a request of the caller's tenant.
std::vector<Json> ordersOfRequest(const Call& call, const std::string& requestId);
// After the commit: the department's responders hear of their new order.
void announceWorkOrder(const Call& call, const Json& order);
// A text member of a stored row, empty when it is absent, null or not text.
// The statuses a request may be routed from (a missing status reads as intake).
bool routableStatus(const std::string& status);

}  // namespace ledgrove::svc
