// The public portal and the outside links (the release-review link here, the outside
// reviewer's appeal link in the appeals area): the only doors the public API key opens
// (model operations never take it); every one refuses staff tokens.
#include "ops/areas.h"
#include "ops/portal/handlers.h"
#include "ops/release/handlers.h"

namespace ledgrove::svc {

Area portalArea() {
  Area area{"portal", {}};
  // branding, intake fields and offered pages of the agency a portal address names
  area.operations.push_back({"getPublicPortalConfig", apiKeyOnly(), {}, getPublicPortalConfig});
  // the agency whose proven web address the page is on
  area.operations.push_back({"getPublicPortalHost", apiKeyOnly(), {}, getPublicPortalHost});
  // a public request is made as submitRequest makes one, so it owns the same field
  area.operations.push_back({"submitPublicRequest", apiKeyOnly(), {{"Request", {"displayId"}}}, submitPublicRequest});
  // a requester's own look-up by confirmation number and e-mail address
  area.operations.push_back({"getPublicRequestStatus", apiKeyOnly(), {}, getPublicRequestStatus});
  // the requester's released records on the status page
  area.operations.push_back({"getPublicReleaseDownload", apiKeyOnly(), {}, getPublicReleaseDownload});
  // the reading room of releases the agency published
  area.operations.push_back({"getPublicLibrary", apiKeyOnly(), {}, getPublicLibrary});
  // a requester's one-click release link (the release area's package counts the opening)
  area.operations.push_back({"getReleaseReview", apiKeyOnly(), {}, getReleaseReview});
  return area;
}

}  // namespace ledgrove::svc
