#pragma once
// The campaigns area's handlers; their rights and owned fields are in area.cpp.
#include "ops/call.h"

namespace ledgrove::svc {

Json confirmCampaignMembership(Call& call);  // membership.cpp
Json removeCampaignMembership(Call& call);   // membership.cpp
Json respondToGroupMember(Call& call);       // respond_to_member.cpp

// A request as its messages name it: its reference, or its id before it has one.
std::string shownId(const Json& request);  // membership.cpp

}  // namespace ledgrove::svc
