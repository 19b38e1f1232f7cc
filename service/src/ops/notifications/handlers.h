#pragma once
// The signed-in user's own notification settings, test reminder and calendar feed; their
// rights are in area.cpp. Each works on the caller's own membership only.
#include <optional>

#include "ops/call.h"

namespace ledgrove::svc {

Json updateMyNotificationPrefs(Call& call);  // notification_prefs.cpp
Json sendTestReminder(Call& call);           // test_reminder.cpp
Json setCalendarFeed(Call& call);            // calendar_feed.cpp

// The caller's own Membership row in their tenant, or nothing (notification_prefs.cpp).
std::optional<Json> callerMembership(const Call& call);

}  // namespace ledgrove::svc
