#pragma once
// The release area's handlers; their rights and fields are in area.cpp.
#include "ops/call.h"

namespace ledgrove::svc {
Json createFee(Call& call);  // fee_writes.cpp
Json updateFee(Call& call);  // fee_writes.cpp
}  // namespace ledgrove::svc
