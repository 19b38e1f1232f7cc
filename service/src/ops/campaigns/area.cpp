// The campaigns area: requests grouped as one campaign under a main request, and the main
// request's letter cloned to each member, which is still sent and clocked on its own.
#include "ops/areas.h"
#include "ops/campaigns/handlers.h"

namespace ledgrove::svc {

Area campaignsArea() {
  // a clone is a letter sent, so only the letter senders answer a campaign; who groups the
  // requests is who answers them, since a member gets the main request's letter
  const OperationPolicy answerers = rolesOnly({"rao", "tenant-admin"});
  return {
      "campaigns",
      {
          {"confirmCampaignMembership", answerers, {{"Request", {"campaignGroupId", "campaignRole"}}}, confirmCampaignMembership},
          {"removeCampaignMembership", answerers, {}, removeCampaignMembership},
          {"respondToGroupMember", answerers, {}, respondToGroupMember},
      }};
}

}  // namespace ledgrove::svc
