// The campaigns area: requests grouped as one campaign under a main request, and the main
// request's letter cloned to each member, which is still sent and clocked on its own.
#include "ops/areas.h"
#include "ops/campaigns/handlers.h"

namespace ledgrove::svc {

Area campaignsArea() {
  const OperationPolicy routers = rolesOnly({"rao", "intake-clerk", "supervisor", "tenant-admin"});
  return {"campaigns",
          {
              {"confirmCampaignMembership", routers, {{"Request", {"campaignGroupId", "campaignRole"}}}, confirmCampaignMembership},
              {"removeCampaignMembership", routers, {}, removeCampaignMembership},
              // a clone is a letter sent, so only the letter senders answer a campaign
              {"respondToGroupMember", rolesOnly({"rao", "supervisor", "tenant-admin"}), {}, respondToGroupMember},
          }};
}

}  // namespace ledgrove::svc
