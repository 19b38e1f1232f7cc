// A user's own notification preferences on their membership: only the fields given
// change, times are 24-hour "HH:MM" or empty, the zone an IANA-shaped name or empty.
#include <cctype>
#include <string>

#include "core/error.h"
#include "core/util.h"
#include "ledgrove/deadlines/zoned_time.hpp"
#include "ops/notifications/handlers.h"

namespace ledgrove::svc {

namespace {

constexpr const char* kPreferenceFlags[] = {"emailNotifications", "desktopNotifications", "morningDigest"};

bool isQuietTime(const std::string& t) {
  if (t.size() != 5 || t[2] != ':') return false;
  for (std::size_t i : {0u, 1u, 3u, 4u})
    if (t[i] < '0' || t[i] > '9') return false;
  const int hour = (t[0] - '0') * 10 + (t[1] - '0');
  const int minute = (t[3] - '0') * 10 + (t[4] - '0');
  return hour <= 23 && minute <= 59;
}

// The shape of a zone name ("America/New_York", "UTC", "Etc/GMT+5"), checked before the
// zone database is asked whether it knows it.
bool isZoneShaped(const std::string& z) {
  if (z.empty() || z.size() > 64 || z.front() == '/' || z.back() == '/') return false;
  for (unsigned char c : z)
    if (!std::isalnum(c) && c != '/' && c != '_' && c != '-' && c != '+') return false;
  return z.find("//") == std::string::npos && z.find("..") == std::string::npos;
}

}  // namespace

std::optional<Json> callerMembership(const Call& call) {
  if (!call.principal.isUser()) return std::nullopt;
  const std::string user = call.principal.username.empty() ? call.principal.sub : call.principal.username;
  PageRequest page;
  page.keyEquals = {{"userId", user}};
  page.limit = 1;
  Page rows = call.store().list(call.model("Membership"), call.tenant(), page);
  if (rows.rows.empty()) return std::nullopt;
  return rows.rows.front();
}

Json updateMyNotificationPrefs(Call& call) {
  const std::string id = call.args.trimmed("membershipId");
  if (id.empty()) throw badInput("membershipId must be given");
  call.requireRow("Membership", id);
  const auto own = callerMembership(call);
  // another user's membership in the same agency: refused as the policy refuses
  if (!own || own->value("id", "") != id) call.refuse();

  Json change = {{"id", id}};
  Json changed = Json::array();
  for (const char* flag : kPreferenceFlags) {
    if (!call.args.has(flag)) continue;
    const Json v = call.args.raw(flag);
    if (!v.is_boolean()) throw badInput(std::string(flag) + " must be true or false");
    change[flag] = v;
    changed.push_back(flag);
  }
  for (const char* key : {"quietHoursStart", "quietHoursEnd"}) {
    if (!call.args.has(key)) continue;
    const std::string t = call.args.text(key);
    if (!t.empty() && !isQuietTime(t)) throw badInput(std::string(key) + " must be a 24-hour HH:MM time or empty");
    change[key] = t;
    changed.push_back(key);
  }
  if (call.args.has("quietHoursTz")) {
    const std::string z = trim(call.args.text("quietHoursTz"));
    if (!z.empty() && !isZoneShaped(z)) throw badInput("quietHoursTz must be a time zone name such as America/New_York");
    // a zone the reminders cannot find would quietly time them in UTC
    if (!z.empty() && !deadlines::isValidTimeZone(z))
      throw badInput("That time zone is not one we know — pick one such as America/New_York.");
    change["quietHoursTz"] = z;
    changed.push_back("quietHoursTz");
  }
  if (changed.empty()) return Json{{"updated", false}};
  call.write([&] {
    call.store().update(call.model("Membership"), call.tenant(), change, nullptr);
    call.audit("membership.notification-prefs-updated", "", {{"membershipId", id}, {"fields", changed}});
  });
  return Json{{"updated", true}};
}

}  // namespace ledgrove::svc
