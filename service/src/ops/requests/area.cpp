// The requests area: numbering, a new request, the request page's writes, and the
// rules of the request, requester and audit-trail models.
#include "ops/areas.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svc {

Area requestsArea() {
  // the clock's copied dates, its history and its version move only with recordClockEvent
  const OwnedFields clock{"Request",
                          {"clockStateJson", "clockEventsJson", "clockVersion", "deemedReceiptDate", "initialResponseDue",
                           "substantiveResponseDue", "appealWindowEnds", "status"}};
  OperationPolicy movers = routerRoles();
  movers.anyOf.merge(advancerRoles().anyOf);
  return {
      "requests",
      {
          {"allocateDisplayId", intakeRoles(), {}, allocateDisplayId},
          {"allocateDisplayIds", intakeRoles(), {}, allocateDisplayIds},
          {"submitRequest", intakeRoles(), {{"Request", {"displayId"}}}, submitRequest},
          // the import page's roles are the intake page's; the operation is what tells a sheet's row apart
          {"importRequest", intakeRoles(), {{"Request", {"displayId"}}}, importRequest},
          {"recordClockEvent", rolesOnly({"rao", "tenant-admin", "intake-clerk", "appeals-officer"}), {clock}, recordClockEvent},
          // the one write of the read-only supervisor: a hold keeps, it changes no record
          {"setRequestLegalHold",
           rolesOnly({"rao", "tenant-admin", "supervisor"}),
           {{"Request", {"legalHold"}}},
           setRequestLegalHold},
          // the move to routed is the routers', the advance to assembling the request page's (checked in the handler)
          {"moveRequestStatus", movers, {{"Request", {"status", "closedAt"}}}, moveRequestStatus},

          // where the pages of a long list start, so that a screen reads them side by side
          {"listPageTokens", anySignedIn(), {}, listPageTokens},
          // the lists' compact rows, read by whoever may list the requests
          {"listRequestRows", anySignedIn(), {}, listRequestRows},
          // Today's lines, read by whoever may list the requests
          {"listDeskRows", anySignedIn(), {}, listDeskRows},
          // the compliance reports' judgement of each request, read by whoever may list the requests
          {"listScorecardRows", anySignedIn(), {}, listScorecardRows},

          modelOp("getRequest", anySignedIn()),
          modelOp("listRequests", anySignedIn()),
          modelOp("listRequestsByRequester", anySignedIn()),
          // a request is made only by submitRequest and the intake confirmation, with their rules
          modelOp("createRequest", nobody()),
          // the appeal panel's flag; everything else about a request has its own operation or is the service's
          modelOp("updateRequest", appealRoles(), {"appealed"}, markRequestAppealed),

          modelOp("getRequester", anySignedIn()),
          modelOp("listRequesters", anySignedIn()),
          // found or made, and counted, by the service when a request is logged; the
          // profile page keeps staff notes, written by those who log or answer requests
          {"upsertRequester", intakeRoles(), {{"Requester", {"requestCount", "lastRequestAt"}}}, upsertRequester},
          modelOp("createRequester", nobody()),
          modelOp("updateRequester", rolesOnly({"rao", "intake-clerk", "tenant-admin", "dept-responder"}), {"notes"},
                  updateRequesterRow),

          modelOp("getEvent", anySignedIn()),
          modelOp("listEvents", anySignedIn()),
          modelOp("listEventsByRequest", anySignedIn()),
          modelOp("listEventsByTenant", anySignedIn()),
      }};
}

}  // namespace ledgrove::svc
