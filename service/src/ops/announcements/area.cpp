// The announcements area: the banners above every staff page (the operator writes
// them with `announcement add`; domain/announcements.cpp keeps them) and the live desk notices.
#include "domain/announcements.h"
#include "ops/areas.h"
#include "ops/call.h"

namespace ledgrove::svc {

namespace {

// The tenant's unexpired announcements and those for every agency.
Json listActiveAnnouncements(Call& call) { return activeAnnouncements(call.store().pool(), call.tenant(), call.unixNow()); }

}  // namespace

Area announcementsArea() {
  return {"announcements",
          {
              {"listActiveAnnouncements", anySignedIn(), {}, listActiveAnnouncements},
              // the live desk notices; the hub sends each only to the staff it concerns
              modelOp("onCreateDeskEvent", anySignedIn()),
          }};
}

}  // namespace ledgrove::svc
