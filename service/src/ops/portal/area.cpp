// The public portal and the outside links: the only doors the public API key opens
// (model operations never take it). Their handlers are not built yet, so each answers
// "has no handler in this service yet" to the API key and refuses staff tokens.
#include "ops/areas.h"

namespace ledgrove::svc {

Area portalArea() {
  Area area{"portal", {}};
  for (const char* op : {"submitPublicRequest", "getPublicRequestStatus", "getPublicReleaseDownload", "getReleaseReview",
                         "getPublicLibrary", "getPublicPortalConfig", "magicLinkGuest"})
    area.operations.push_back({op, apiKeyOnly(), {}, {}});
  return area;
}

}  // namespace ledgrove::svc
