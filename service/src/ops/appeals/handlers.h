#pragma once
// The appeals area's handlers; their rights and fields are in area.cpp.
#include "ops/call.h"

namespace ledgrove::svc {
Json createAppeal(Call& call);     // appeal_writes.cpp
Json updateAppeal(Call& call);     // appeal_writes.cpp
Json requeueOnAppeal(Call& call);  // appeal_writes.cpp
Json revokeMagicLink(Call& call);  // appeal_writes.cpp
}  // namespace ledgrove::svc
