// The public portal and the outside links (the release-review link here, the outside
// reviewer's appeal link in the appeals area): the only doors the public API key opens
// (model operations never take it). Those whose handlers are not built yet answer
// "has no handler in this service yet" to the API key; every one refuses staff tokens.
#include "ops/areas.h"
#include "ops/release/handlers.h"

namespace ledgrove::svc {

Area portalArea() {
  Area area{"portal", {}};
  for (const char* op : {"submitPublicRequest", "getPublicRequestStatus", "getPublicReleaseDownload", "getPublicLibrary",
                         "getPublicPortalConfig"})
    area.operations.push_back({op, apiKeyOnly(), {}, {}});
  // a requester's one-click release link (the release area's package counts the opening)
  area.operations.push_back({"getReleaseReview", apiKeyOnly(), {}, getReleaseReview});
  return area;
}

}  // namespace ledgrove::svc
