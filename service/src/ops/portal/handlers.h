#pragma once
// The portal area's handlers; their rights are in area.cpp.
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "ops/call.h"

namespace ledgrove::svc {
// A text field of a row; empty when absent or not text.
Json getPublicPortalConfig(Call& call);   // portal_config.cpp
Json getPublicPortalHost(Call& call);     // portal_config.cpp
Json submitPublicRequest(Call& call);     // public_request.cpp
Json getPublicRequestStatus(Call& call);  // public_status.cpp
// public_status.cpp: the request of the portal's agency with this confirmation number whose
// requester gave this e-mail address; nothing when the agency offers no look-up.
std::optional<Json> requestersOwnRequest(const Call& call, const std::string& displayId, const std::string& email);
Json getPublicReleaseDownload(Call& call);  // public_release.cpp
Json getPublicLibrary(Call& call);          // public_library.cpp
// public_library.cpp: the agency's published releases that can still be handed out, newest first.
std::vector<Json> libraryPackages(const Call& call, const std::string& tenant);

// No agency answers for the slug given (or none was given).
inline ServiceError portalNotFound() {
  return {ErrorKind::NotFound, "no records-request portal answers at this address", "NotFound"};
}
}  // namespace ledgrove::svc
