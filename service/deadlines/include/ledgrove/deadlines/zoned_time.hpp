#pragma once
// Stored instants are UTC; deadlines count in the tenant's wall-clock dates. This turns
// a stored `arrivalAt` into the wall-clock date and minute the clock engine takes,
// through the system's time-zone database.
#include <string_view>

#include "ledgrove/deadlines/calendar.hpp"
#include "ledgrove/deadlines/result.hpp"

namespace ledgrove::deadlines {

// True when the zone database knows the IANA name.
bool isValidTimeZone(std::string_view timeZone);

// An ISO-8601 instant with "Z" or an explicit offset (±HH:MM or ±HHMM), seconds and
// fractions optional, as the wall-clock date and minute (seconds dropped) in the zone.
// Fails with "instant lacks an explicit offset: <text>", "invalid instant: <text>"
// or "unknown time zone: <zone>".
Result<ZonedArrival> instantToZonedTime(std::string_view instant, std::string_view timeZone);

}  // namespace ledgrove::deadlines
