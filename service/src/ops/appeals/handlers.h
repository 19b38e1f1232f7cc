#pragma once
// The appeals area's handlers; their rights and fields are in area.cpp.
#include "ops/appeals/decision.h"
#include "ops/call.h"

namespace ledgrove::svc {
Json createAppeal(Call& call);     // appeal_writes.cpp
Json updateAppeal(Call& call);     // appeal_writes.cpp
Json requeueOnAppeal(Call& call);  // appeal_writes.cpp
Json revokeMagicLink(Call& call);  // appeal_writes.cpp
Json issueMagicLink(Call& call);   // magic_link_guest.cpp
Json magicLinkGuest(Call& call);   // magic_link_guest.cpp
}  // namespace ledgrove::svc
