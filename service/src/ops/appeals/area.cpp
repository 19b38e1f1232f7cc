// The appeals area: the appeals logged against a request, their decisions, and the
// outside reviewers' links.
#include "ops/appeals/handlers.h"
#include "ops/areas.h"

namespace ledgrove::svc {

Area appealsArea() {
  return {"appeals",
          {
              modelOp("getAppeal", anySignedIn()),
              modelOp("listAppeals", anySignedIn()),
              modelOp("createAppeal", appealRoles(), {"requestId", "contested", "receivedAt", "appellant", "basisText", "status"},
                      createAppeal),
              modelOp("updateAppeal", appealRoles(),
                      {"status", "determinationKind", "determinationReason", "determinedAt", "coogAppealSentAt",
                       "coogDeterminationSentAt"},
                      updateAppeal),
              {"requeueOnAppeal", appealRoles(), {{"FileNode", {"reopenedByAppealId"}}}, requeueOnAppeal},
              {"revokeMagicLink", appealRoles(), {}, revokeMagicLink},
              modelOp("getMagicLinkSession", anySignedIn()),
              modelOp("listMagicLinkSessions", anySignedIn()),
              // links are issued by staff (or the operator) and used by the outside reviewer alone
              {"issueMagicLink", appealRoles(), {{"MagicLinkSession", {"appealId", "email", "status"}}}, issueMagicLink},
              {"magicLinkGuest", apiKeyOnly(), {}, magicLinkGuest},
          }};
}

}  // namespace ledgrove::svc
