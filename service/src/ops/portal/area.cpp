// The public portal and the release-review link: with the outside reviewer's appeal link
// (the appeals area), the only doors the public API key opens (model operations never
// take it). Their handlers are not built yet, so each answers "has no handler in this
// service yet" to the API key and refuses staff tokens.
#include "ops/areas.h"

namespace ledgrove::svc {

Area portalArea() {
  Area area{"portal", {}};
  for (const char* op : {"submitPublicRequest", "getPublicRequestStatus", "getPublicReleaseDownload", "getReleaseReview",
                         "getPublicLibrary", "getPublicPortalConfig"})
    area.operations.push_back({op, apiKeyOnly(), {}, {}});
  return area;
}

}  // namespace ledgrove::svc
