/*
 * Builds a tenant's business calendar and time zone from its JSON record. The calendar starts from
 * the built-in pack, then takes on the tenant's holiday toggles, closure days and opening hours.
 * Settings that are missing or malformed are passed over without an error, so callers get a usable
 * result even from an empty record.
 */
#include "ledgrove/deadlines/tenant_calendar.hpp"

#include "ledgrove/deadlines/statute_pack.hpp"
#include "ledgrove/deadlines/zoned_time.hpp"

namespace ledgrove::deadlines {

namespace {

using json = nlohmann::json;

const json& tenantField(const json& tenant, const char* key) {
  // A static null, so the reference returned for a missing key stays valid; null then fails the
  // callers' type tests.
  static const json none;
  if (!tenant.is_object()) return none;
  const auto it = tenant.find(key);
  return it == tenant.end() ? none : *it;
}

bool allDigits(const std::string& s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

}  // namespace

std::optional<int> parseClockTime(const json& text) {
  if (!text.is_string()) return std::nullopt;
  const std::string& raw = text.get_ref<const std::string&>();
  const auto first = raw.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const std::string s = raw.substr(first, raw.find_last_not_of(" \t\r\n") - first + 1);
  const auto colon = s.find(':');
  // Takes one or two digits, a colon and exactly two more characters: "9:05" has its colon at 1
  // and size 4, and ends as 545 minutes. "09:5" is refused.
  if (colon == std::string::npos || colon == 0 || colon > 2 || s.size() != colon + 3) return std::nullopt;
  const std::string hours = s.substr(0, colon), minutes = s.substr(colon + 1);
  if (!allDigits(hours) || !allDigits(minutes)) return std::nullopt;
  const int h = std::stoi(hours), m = std::stoi(minutes);
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

BusinessCalendar tenantBusinessCalendar(const json& tenant) {
  BusinessCalendar cal;
  cal.pack = enginePack().calendar;
  // the stored JSON may arrive parsed from a writer that handed over the structure
  json toggles = tenantField(tenant, "holidayTogglesJson");
  // With exceptions turned off, bad JSON gives a discarded value, which is no object, so the
  // toggles are simply skipped.
  if (toggles.is_string()) toggles = json::parse(toggles.get<std::string>(), nullptr, false);
  if (toggles.is_object())
    for (const auto& [id, on] : toggles.items())
      if (on.is_boolean()) cal.holidayToggles[id] = on.get<bool>();
  if (const json& closures = tenantField(tenant, "closureDays"); closures.is_array())
    for (const auto& d : closures)
      if (d.is_string() && !d.get_ref<const std::string&>().empty()) cal.closureDays.push_back(d.get<std::string>());
  const auto open = parseClockTime(tenantField(tenant, "businessHoursOpen"));
  const auto close = parseClockTime(tenantField(tenant, "businessHoursClose"));
  // Both times must be valid and in order, or the calendar keeps its default hours; 22:00 to 06:00
  // is not taken as running overnight.
  if (open && close && *close > *open) cal.businessHours = {*open, *close};
  return cal;
}

std::string tenantTimeZone(const json& tenant) {
  const json& zone = tenantField(tenant, "timezone");
  if (zone.is_string() && isValidTimeZone(zone.get_ref<const std::string&>())) return zone.get<std::string>();
  return kDefaultTimeZone;
}

}  // namespace ledgrove::deadlines
