// The notifications area: what a signed-in user decides about how they hear of their
// requests. Every operation touches the caller's own membership and nobody else's.
#include "ops/areas.h"
#include "ops/notifications/handlers.h"

namespace ledgrove::svc {

Area notificationsArea() {
  const OwnedFields prefs{
      "Membership",
      {"emailNotifications", "desktopNotifications", "morningDigest", "quietHoursStart", "quietHoursEnd", "quietHoursTz"}};
  return {"notifications",
          {
              {"updateMyNotificationPrefs", anySignedIn(), {prefs}, updateMyNotificationPrefs},
              {"sendTestReminder", anySignedIn(), {}, sendTestReminder},
              {"setCalendarFeed", anySignedIn(), {}, setCalendarFeed},
          }};
}

}  // namespace ledgrove::svc
