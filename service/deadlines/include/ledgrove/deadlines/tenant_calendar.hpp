#pragma once
// The tenant record as the clock sees it: its business calendar over the built-in
// pack and its time zone. The front end assembles the same record the same way; the
// shared vectors hold both to it.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ledgrove/deadlines/calendar.hpp"

namespace ledgrove::deadlines {

inline constexpr const char* kDefaultTimeZone = "America/New_York";

// "H:MM" or "HH:MM", surrounding blanks ignored, as minutes after midnight.
std::optional<int> parseClockTime(const nlohmann::json& text);

// The built-in pack's holidays with the tenant's toggles (JSON text or object; values
// that are not booleans dropped), its closure days (non-empty texts) and its business
// hours when both parse and close after open, else 09:00 to 17:00. A null or
// non-object tenant gives the built-in calendar.
BusinessCalendar tenantBusinessCalendar(const nlohmann::json& tenant);

// The tenant's zone when the zone database knows it, else America/New_York.
std::string tenantTimeZone(const nlohmann::json& tenant);

}  // namespace ledgrove::deadlines
