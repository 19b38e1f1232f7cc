// The routing area: sending a request to the departments that hold its records, by hand
// or by the local scorer, and deciding the scorer's less-certain guesses.
#include "ops/areas.h"
#include "ops/routing/handlers.h"

namespace ledgrove::svc {

Area routingArea() {
  const OperationPolicy routers = rolesOnly({"rao", "intake-clerk", "supervisor", "tenant-admin"});
  // a work order is made only here, with its checks; its later moves are the work orders area's
  return {"routing",
          {
              {"routeRequest", routers, {}, routeRequest},
              {"autoRouteRequest", routers, {{"Request", {"status"}}}, autoRouteRequest},
              {"undoAutoRoute", routers, {{"WorkOrder", {"status"}}}, undoAutoRoute},
              // routing guesses are the routers', file hints the reviewers', letter drafts the
              // response library's users' (checked in the handler)
              {"decideSuggestion", rolesOnly({"rao", "intake-clerk", "supervisor", "tenant-admin", "reviewer", "dept-responder"}),
               {{"Suggestion", {"state"}}}, decideSuggestion},
          }};
}

}  // namespace ledgrove::svc
