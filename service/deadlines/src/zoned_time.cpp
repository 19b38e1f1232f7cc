#include "ledgrove/deadlines/zoned_time.hpp"

#include <chrono>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <date/date.h>
#include <date/tz.h>

namespace ledgrove::deadlines {

namespace {

using Instant = date::sys_time<std::chrono::microseconds>;

const date::time_zone* findZone(std::string_view timeZone) {
  if (timeZone.empty()) return nullptr;
  try {
    return date::locate_zone(timeZone);
  } catch (const std::runtime_error&) {
    // the library reports an unknown name by throwing; here it is an answer
    return nullptr;
  }
}

// Parses with one format and requires every character to be consumed.
// date.h converts its seconds buffer even after a failed read; the stream's failbit
// then discards the value, but g++ 12 at -O2 flags the conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
bool parseWhole(const std::string& text, const char* format, Instant& out) {
  std::istringstream in{text};
  std::chrono::minutes offset{0};
  in >> date::parse(format, out, offset);
  return !in.fail() && in.peek() == std::char_traits<char>::eof();
}
#pragma GCC diagnostic pop

}  // namespace

bool isValidTimeZone(std::string_view timeZone) { return findZone(timeZone) != nullptr; }

Result<ZonedArrival> instantToZonedTime(std::string_view instant, std::string_view timeZone) {
  static const std::regex explicitOffset{"(Z|[+-][0-9]{2}:?[0-9]{2})$"};
  const std::string text{instant};
  std::smatch suffix;
  if (!std::regex_search(text, suffix, explicitOffset)) return Failure{"instant lacks an explicit offset: " + text};

  // "Z" reads as +00:00 so one family of formats serves; the offset's own form picks
  // %Ez (with colon) or %z (without).
  const std::string offset = suffix.str(1);
  const std::string body = text.substr(0, text.size() - offset.size());
  const std::string normalized = body + (offset == "Z" ? "+00:00" : offset);
  const bool colon = offset == "Z" || offset.find(':') != std::string::npos;
  Instant at;
  const bool parsed = colon ? (parseWhole(normalized, "%FT%T%Ez", at) || parseWhole(normalized, "%FT%R%Ez", at))
                            : (parseWhole(normalized, "%FT%T%z", at) || parseWhole(normalized, "%FT%R%z", at));
  if (!parsed) return Failure{"invalid instant: " + text};

  const date::time_zone* zone = findZone(timeZone);
  if (zone == nullptr) return Failure{"unknown time zone: " + std::string(timeZone)};
  const auto local = zone->to_local(at);
  const auto day = date::floor<date::days>(local);
  const date::year_month_day ymd{day};
  const auto minute = std::chrono::duration_cast<std::chrono::minutes>(date::floor<std::chrono::minutes>(local) - day);
  return ZonedArrival{formatYmd(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                                static_cast<int>(static_cast<unsigned>(ymd.day()))),
                      static_cast<int>(minute.count())};
}

}  // namespace ledgrove::deadlines
