#pragma once
// The statute pack: the law the clock follows, as data. The light compilation yields
// the engine's pack; the strict validator checks a full pack record field by field.
// The built-in New York pack is the front end's ny-foil-pack.json, embedded at build.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ledgrove/deadlines/calendar.hpp"
#include "ledgrove/deadlines/result.hpp"

namespace ledgrove::deadlines {

inline constexpr std::array<std::string_view, 7> kDeadlineAnchors{
    "deemed-receipt",       "acknowledgment-date", "stated-approximate-date",  "stated-date-certain",
    "denial-date",          "appeal-receipt-date", "appeal-determination-date"};
inline constexpr std::array<std::string_view, 2> kDeadlineUnits{"business-days", "calendar-days"};
inline constexpr std::array<std::string_view, 3> kDeadlineKinds{"deadline", "ceiling", "window"};

// Unit and anchor stay text: the engine reports an unknown one when it evaluates the
// rule, with the pack's own wording.
struct DeadlineRule {
  std::string rule;
  int duration = 0;
  std::string unit;
  std::string anchor;
  std::optional<std::string> kind;
  std::optional<std::string> citation;
  std::optional<std::string> notes;
};

// The engine's form of a pack.
struct CompiledStatutePack {
  std::string id;
  std::string version;
  std::vector<DeadlineRule> deadlines;
  PackCalendar calendar;
};

// A holiday rule object in one of its three forms (told apart by `day`, then
// `afterFirst`). Fails with "malformed holiday rule" when the fields its form reads
// are missing or of the wrong type; the ranges are the validator's business.
Result<HolidayRule> parseHolidayRule(const nlohmann::json& rule);
nlohmann::json toJson(const HolidayRule& rule);

// The calendar section of a pack in the engine's form: holidays keep id, label, rule
// and defaultObserved (when it is a boolean); missing shift flags take the law's usual
// reading (Sunday shifts, Saturday does not). Fails with "malformed statute pack" for
// an empty holiday list or a holiday without a text id and a readable rule.
Result<PackCalendar> compilePackCalendar(const nlohmann::json& calendar);

// The engine's pack, its calendar as above. Fails with "malformed statute pack",
// "malformed deadline entry in pack <id>", "pack <id> rule <rule>: unknown deadline
// unit <unit>" or "... unknown deadline anchor <anchor>".
Result<CompiledStatutePack> compileStatutePack(const nlohmann::json& pack);

// Checks the full pack in field order and returns a copy holding only the known
// fields; the first failure is the message ("statute pack is not an object", or
// "statute pack <id>: ...").
Result<nlohmann::json> validateStatutePack(const nlohmann::json& value);

struct PackVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  auto operator<=>(const PackVersion&) const = default;
};
// MAJOR.MINOR.PATCH, each a whole number without leading zeros.
bool isPackVersion(std::string_view text);
// Fails with "invalid statute-pack version: <version as JSON>".
Result<PackVersion> parsePackVersion(const nlohmann::json& version);
// -1, 0 or 1 by major, then minor, then patch.
int comparePackVersions(const PackVersion& a, const PackVersion& b);

// The built-in pack's text exactly as the front end ships it, its parsed form, and
// its compiled form. Parsed and compiled once, on first use; a built-in pack that
// fails to parse, validate or compile is a build defect and throws std::logic_error.
std::string_view nyFoilPackJson();
const nlohmann::json& nyFoilPack();
const CompiledStatutePack& enginePack();

}  // namespace ledgrove::deadlines
