// The requests area: numbering, a new request, and the request page's writes.
#include "ops/areas.h"
#include "ops/requests/handlers.h"

namespace ledgrove::svc {

Area requestsArea() {
  // the clock's copied dates, its history and its version move only with recordClockEvent
  const OwnedFields clock{"Request",
                          {"clockStateJson", "clockEventsJson", "clockVersion", "deemedReceiptDate",
                           "initialResponseDue", "substantiveResponseDue", "appealWindowEnds", "status"}};
  return {"requests",
          {
              {"allocateDisplayId", anySignedIn(), {}, allocateDisplayId},
              {"submitRequest", intakeRoles(), {{"Request", {"displayId"}}}, submitRequest},
              {"recordClockEvent", rolesOnly({"rao", "tenant-admin", "intake-clerk", "supervisor", "appeals-officer"}),
               {clock}, recordClockEvent},
              {"setRequestLegalHold", rolesOnly({"rao", "tenant-admin", "supervisor"}), {{"Request", {"legalHold"}}},
               setRequestLegalHold},
              {"moveRequestStatus", rolesOnly({"rao", "tenant-admin", "intake-clerk"}),
               {{"Request", {"status", "closedAt"}}}, moveRequestStatus},
          }};
}

}  // namespace ledgrove::svc
