#pragma once
// The files area's handlers; their rights are in area.cpp.
#include "ops/call.h"

namespace ledgrove::svc {
Json createFileNode(Call& call);      // custody_record.cpp
Json getFileUploadUrl(Call& call);    // addresses.cpp
Json getFileRenderUrl(Call& call);    // addresses.cpp
Json transitionFileNode(Call& call);  // discard.cpp
}  // namespace ledgrove::svc
