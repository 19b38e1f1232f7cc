// The public portal and the outside links (the release-review link here, the outside
// reviewer's appeal link in the appeals area): the only doors the public API key opens
// (model operations never take it). Those whose handlers are not built yet answer
// "has no handler in this service yet" to the API key; every one refuses staff tokens.
#include "ops/areas.h"
#include "ops/portal/handlers.h"
#include "ops/release/handlers.h"

namespace ledgrove::svc {

Area portalArea() {
  Area area{"portal", {}};
  // a public request is made as submitRequest makes one, so it owns the same field
  area.operations.push_back({"submitPublicRequest", apiKeyOnly(), {{"Request", {"displayId"}}}, submitPublicRequest});
  area.operations.push_back({"getPublicRequestStatus", apiKeyOnly(), {}, getPublicRequestStatus});
  area.operations.push_back({"getPublicReleaseDownload", apiKeyOnly(), {}, getPublicReleaseDownload});
  area.operations.push_back({"getPublicLibrary", apiKeyOnly(), {}, getPublicLibrary});
  area.operations.push_back({"getPublicPortalConfig", apiKeyOnly(), {}, {}});
  // a requester's one-click release link (the release area's package counts the opening)
  area.operations.push_back({"getReleaseReview", apiKeyOnly(), {}, getReleaseReview});
  return area;
}

}  // namespace ledgrove::svc
