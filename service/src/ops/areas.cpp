/*
 * Builds the whole list of operation areas afresh on each call, one table from each area's
 * function.
 */
#include "ops/areas.h"

namespace ledgrove::svc {

std::vector<Area> allAreas() {
  return {requestsArea(), intakeArea(), filesArea(),   workOrdersArea(), announcementsArea(), appealsArea(),      releaseArea(),
          adminArea(),    portalArea(), routingArea(), lettersArea(),    campaignsArea(),     notificationsArea()};
}

}  // namespace ledgrove::svc
