// The routing area: sending a request to the departments that hold its records, by hand
// or by the local scorer, and deciding the scorer's less-certain guesses.
#include "ops/areas.h"
#include "ops/routing/handlers.h"

namespace ledgrove::svc {

Area routingArea() {
  // the triage page's roles; the request's move to routed (moveRequestStatus) takes the same
  const OperationPolicy routers = routerRoles();
  OperationPolicy deciders = routers;
  deciders.anyOf.insert("reviewer");
  for (const auto& role : libraryRoles().anyOf) deciders.anyOf.insert(role);
  // a work order is made only here, with its checks; its later moves are the work orders area's
  return {"routing",
          {
              {"routeRequest", routers, {}, routeRequest},
              {"autoRouteRequest", routers, {{"Request", {"status"}}}, autoRouteRequest},
              {"undoAutoRoute", routers, {{"WorkOrder", {"status"}}}, undoAutoRoute},
              // routing guesses are the routers', file hints the reviewers', letter drafts the
              // response library's users' (checked in the handler)
              {"decideSuggestion", deciders, {{"Suggestion", {"state"}}}, decideSuggestion},
              // the triage queue's rows, read by whoever may list the requests and their work orders
              {"listTriageRows", anySignedIn(), {}, listTriageRows},
          }};
}

}  // namespace ledgrove::svc
