#pragma once
// The administration area's handlers; their rights are in area.cpp.
#include "ops/call.h"

namespace ledgrove::svc {
Json updateTenantSettings(Call& call);  // tenant_settings.cpp
Json getBrandingUploadUrl(Call& call);  // branding_upload.cpp
Json getStorageUsage(Call& call);       // storage_usage.cpp

// Why a settings value is refused ("" when it is acceptable); exposed for the tests.
std::string settingsProblem(const std::string& field, const Json& value);
}  // namespace ledgrove::svc
