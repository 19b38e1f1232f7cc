#pragma once
// The portal area's handlers; their rights are in area.cpp.
#include "ops/call.h"

namespace ledgrove::svc {
Json getPublicPortalConfig(Call& call);   // portal_config.cpp
Json getPublicRequestStatus(Call& call);  // public_status.cpp
}  // namespace ledgrove::svc
