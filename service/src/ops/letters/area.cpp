// The letters area: sending a letter to a requester, which keeps the letter, its audit
// entry and, for an answer, the request's new status.
#include "ops/areas.h"
#include "ops/letters/handlers.h"

namespace ledgrove::svc {

Area lettersArea() {
  // the appeals officer sends only appeal determinations (checked in the handler)
  return {"letters",
          {
              {"sendLetter",
               rolesOnly({"rao", "tenant-admin", "appeals-officer"}),
               {{"Letter", {"deliveryState", "deliveryDetail", "recipientEmail", "appealId"}}},
               sendLetter},
          }};
}

}  // namespace ledgrove::svc
