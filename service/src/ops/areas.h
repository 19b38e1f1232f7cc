#pragma once
// Every area of the operations wing, one table each. A new area is a folder under
// ops/ exporting one function of this kind, listed once in allAreas().
#include <vector>

#include "ops/operation.h"

namespace ledgrove::svc {

Area requestsArea();       // ops/requests: numbering, the new request, the request page's writes
Area intakeArea();         // ops/intake: drafted intake and text recognition of scanned letters
Area filesArea();          // ops/files: custody records, their addresses, the discard of a failed upload
Area workOrdersArea();     // ops/work_orders: a department's share moving through its machine
Area announcementsArea();  // ops/announcements: the banners above every staff page
Area appealsArea();        // ops/appeals: appeals, their decisions and the outside reviewers' links
Area releaseArea();        // ops/release: fees, letters, releases and the response library
Area adminArea();          // ops/admin: the tenant record, departments, members, devices, cover
Area portalArea();         // ops/portal: the doors the public API key opens
Area lettersArea();        // ops/letters: letters sent to requesters, and what an answer moves
Area campaignsArea();      // ops/campaigns: campaign groups and the main request's letter cloned to members
Area routingArea();
Area notificationsArea();  // ops/notifications: a user's own notification settings, test reminder and calendar feed        //
                           // ops/routing: work orders made by hand or by the scorer, and its guesses

std::vector<Area> allAreas();

}  // namespace ledgrove::svc
