// The release area: fees, letters, release packages, the response library, and the
// exemption catalogue and suggestions the letters and reviews draw on. Only the fee
// panel's and the library's model writes are open; the rest is the service's. Release
// packages are made and moved only by their operations, by the staff who release.
#include "ops/areas.h"
#include "ops/release/handlers.h"

namespace ledgrove::svc {

Area releaseArea() {
  // the request page's fee panel
  const OperationPolicy feeRoles = rolesOnly({"rao", "tenant-admin"});
  // the response library is written by the staff who answer requests (respond rights)
  const OperationPolicy letterWriters = libraryRoles();
  // the staff the release queue is offered to: records officers, reviewers, administrators
  const OperationPolicy releaseRoles = rolesOnly({"rao", "reviewer", "tenant-admin"});
  const std::vector<OwnedFields> packageFields = {{"ReleasePackage",
                                                   {"requestId", "status", "fileCount", "deliveredTo", "sentAt", "revokedAt",
                                                    "expiresAt", "lastDownloadedAt", "downloadCount", "publishedToLibrary"}}};
  return {"release",
          {
              modelOp("getFee", anySignedIn()),
              modelOp("listFees", anySignedIn()),
              modelOp("listFeesByRequest", anySignedIn()),
              modelOp("listFeesByTenant", anySignedIn()),
              modelOp("createFee", feeRoles, {"requestId", "amountCents", "status", "lineItemsJson", "note"}, createFee),
              modelOp("updateFee", feeRoles, {"status", "demandedAt", "paidAt"}, updateFee),

              modelOp("getLetter", anySignedIn()),
              modelOp("listLetters", anySignedIn()),
              modelOp("getReleasePackage", anySignedIn()),
              modelOp("listReleasePackages", anySignedIn()),
              modelOp("listReleasesByRequest", anySignedIn()),
              {"assembleReleasePackage", releaseRoles, packageFields, assembleReleasePackage},
              {"markReleaseSent", releaseRoles, packageFields, markReleaseSent},
              {"sendReleaseLink", releaseRoles, {}, sendReleaseLink},
              {"getReleaseDownloadUrl", releaseRoles, {}, getReleaseDownloadUrl},
              {"listReleaseContents", releaseRoles, {}, listReleaseContents},
              // the queue's rows, read by whoever may list the requests and what is kept on them
              {"listReleaseQueueRows", anySignedIn(), {}, listReleaseQueueRows},
              {"publishToLibrary", releaseRoles, packageFields, publishToLibrary},

              modelOp("getCannedResponse", anySignedIn()),
              modelOp("listCannedResponses", anySignedIn()),
              modelOp("createCannedResponse", letterWriters, {"title", "body", "category", "active", "sourceDefaultKey"},
                      createCannedResponse),
              modelOp("updateCannedResponse", letterWriters, {"title", "body", "category"}, updateCannedResponse),
              modelOp("deleteCannedResponse", letterWriters),

              modelOp("getExemption", anySignedIn()),
              modelOp("listExemptions", anySignedIn()),
              modelOp("getSuggestion", anySignedIn()),
              modelOp("listSuggestions", anySignedIn()),
          }};
}

}  // namespace ledgrove::svc
