#pragma once
// The portal area's handlers; their rights are in area.cpp.
#include "core/error.h"
#include "ops/call.h"

namespace ledgrove::svc {
Json getPublicPortalConfig(Call& call);     // portal_config.cpp
Json submitPublicRequest(Call& call);       // public_request.cpp
Json getPublicRequestStatus(Call& call);    // public_lookup.cpp
Json getPublicReleaseDownload(Call& call);  // public_lookup.cpp
Json getPublicLibrary(Call& call);          // public_library.cpp

// No agency answers for the slug given (or none was given).
inline ServiceError portalNotFound() { return {ErrorKind::NotFound, "no records-request portal answers at this address", "NotFound"}; }
}  // namespace ledgrove::svc
