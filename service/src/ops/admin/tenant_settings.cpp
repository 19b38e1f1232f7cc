// A settings save of the tenant record. The desk checks each group before it sends it;
// the same rules hold here, because the stored values drive deadlines, notices and the
// public portal whoever sends them.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>

#include "core/bounded_json.h"
#include "core/error.h"
#include "domain/brand_contrast.h"
#include "domain/intake_fields.h"
#include "ledgrove/deadlines/calendar.hpp"
#include "ops/admin/handlers.h"
#include "ops/requests/handlers.h"
#include "ops/requests/new_request.h"

namespace ledgrove::svc {

namespace {

// JSON fields arrive as text from the client library, or as values from other callers.
Json jsonValue(const Json& value) {
  // Values that are already parsed pass through; only text is parsed, and settingsProblem then
  // tests the result for a discarded value.
  if (!value.is_string()) return value;
  return parseCallerJson(value.get<std::string>());
}

// A float counts when it has no fraction, so 3.0 passes and 3.5 fails. The isfinite test is needed
// because infinity equals its own floor.
bool isWhole(const Json& v) {
  if (v.is_number_integer() || v.is_number_unsigned()) return true;
  if (!v.is_number_float()) return false;
  const double d = v.get<double>();
  return std::isfinite(d) && d == std::floor(d);
}

// get<double> throws on anything that is not a number, so callers test with isWhole or is_number
// first.
double asNumber(const Json& v) { return v.get<double>(); }

bool isWebAddress(const Json& v) {
  if (!v.is_string()) return false;
  static const std::regex web("^https?://\\S+$", std::regex::icase);
  const std::string s = v.get<std::string>();
  // The size test comes first, so a longer string never reaches the regex. The match covers the
  // full text, and \S+ refuses a space or line break anywhere in it.
  return s.size() <= 2048 && std::regex_match(s, web);
}

// A missing key and a null both count as acceptable; a value of another type fails just as an
// overlong text does.
bool optionalText(const Json& record, const char* key, std::size_t limit) {
  auto it = record.find(key);
  return it == record.end() || it->is_null() || (it->is_string() && it->get<std::string>().size() <= limit);
}

// Returns the first problem found, or an empty string when the chain may be stored. The other
// ...Problem functions answer the same way.
std::string escalationProblem(const Json& chain) {
  // The contains test must stay ahead of chain["tiers"]: the operator on a const object is
  // undefined for a key that is not there.
  if (!chain.is_object() || !chain.contains("tiers") || !chain["tiers"].is_array())
    return "escalation chain needs at least one tier";
  const Json& tiers = chain["tiers"];
  if (tiers.empty()) return "escalation chain needs at least one tier";
  // Days are kept as doubles, so 5 and 5.0 count as the same day.
  std::set<double> days;
  for (const Json& tier : tiers) {
    if (!tier.is_object()) return "escalation tier days must be a whole number ≥ 0 (0 = at overdue)";
    // A tier without overdueDays yields null here, which isWhole refuses, so the day is required.
    // value() throws on a non-object, hence the is_object test above.
    const Json d = tier.value("overdueDays", Json(nullptr));
    if (!isWhole(d) || asNumber(d) < 0) return "escalation tier days must be a whole number ≥ 0 (0 = at overdue)";
    // insert reports false for a day already in the set: tiers at 0, 5 and 5 stop at the third.
    // Tiers may come in any order.
    if (!days.insert(asNumber(d)).second)
      return "two escalation tiers share day " + d.dump() + " — give each a distinct overdue day";
    const Json roles = tier.value("roles", Json::array());
    if (!roles.is_array()) return "escalation tier roles must be a list of role ids";
    for (const Json& r : roles)
      if (!r.is_string()) return "escalation tier roles must be a list of role ids";
    // Only a JSON true counts as the supervisor cc; a missing key, 1 or the text "true" does not.
    // A tier with a role passes whatever ccSupervisor holds.
    if (roles.empty() && tier.value("ccSupervisor", Json(false)) != Json(true))
      return "every escalation tier needs at least one recipient (a role or supervisor cc)";
  }
  const Json repeat = chain.value("repeatDays", Json(nullptr));
  // The cadence is required, since a missing one reads as null and fails isWhole. Both ends are
  // included: 1 and 90 pass, 0 and 91 do not.
  if (!isWhole(repeat) || asNumber(repeat) < 1 || asNumber(repeat) > 90) return "escalation repeat cadence must be 1–90 days";
  return "";
}

// Each amount is optional and fractions are allowed, such as 0.5 free hours. A key that is present
// with null is refused, and keys outside the list are not looked at.
std::string feeProblem(const Json& fees) {
  if (!fees.is_object()) return "fee schedule must be a JSON object";
  for (const char* field :
       {"copyPerPageCents", "laborFreeHours", "laborPerHourCents", "postagePerItemCents", "feeWaiverThresholdCents"}) {
    auto it = fees.find(field);
    if (it == fees.end()) continue;
    if (!it->is_number() || !std::isfinite(asNumber(*it)) || asNumber(*it) < 0)
      return std::string("fee schedule ") + field + " must be a non-negative number";
  }
  return "";
}

std::string previewProblem(const Json& stored) {
  // The list may stand alone or sit under "types" in an object; any other shape becomes null and
  // is refused on the next line.
  const Json types = stored.is_array() ? stored : stored.is_object() ? stored.value("types", Json(nullptr)) : Json(nullptr);
  if (!types.is_array()) return "preview types must be a list";
  static const std::regex contentType("^[a-z0-9][a-z0-9!#$&^_.+-]*/([a-z0-9][a-z0-9!#$&^_.+*-]*|\\*)$", std::regex::icase);
  for (const Json& t : types)
    if (!t.is_string() || !std::regex_match(t.get<std::string>(), contentType)) return "preview types must be content types";
  return "";
}

// A missing or non-text field gives false here, so callers run optionalText on the same field
// first to refuse wrong types.
bool oneLineProblem(const Json& record, const char* field) {
  auto it = record.find(field);
  return it != record.end() && it->is_string() && hasControlCharacter(it->get<std::string>());
}

// Only the agency name must stay on one line; the address and footer are checked for type and
// length alone. notOneLine is used for its message, and nothing is thrown.
std::string letterheadProblem(const Json& l) {
  if (!l.is_object()) return "letterhead must be a JSON object";
  if (!optionalText(l, "agencyName", 200)) return "agency name must be 200 characters or fewer";
  // the letters' and notices' sender name
  if (oneLineProblem(l, "agencyName")) return notOneLine("agency name").what();
  if (!optionalText(l, "address", 1000)) return "address must be 1000 characters or fewer";
  if (!optionalText(l, "footer", 300)) return "footer must be 300 characters or fewer";
  return "";
}

// The contrast check comes last, so checkBrandContrast sees colors that are absent, null or
// already known to be well-formed hex.
std::string brandingProblem(const Json& b) {
  if (!b.is_object()) return "portal branding must be a JSON object";
  // each address becomes an image or a link on the public portal: web addresses only
  for (const char* field : {"logoUrl", "headerImageUrl", "contactUrl"})
    if (b.contains(field) && !b[field].is_null() && !isWebAddress(b[field]))
      return std::string("portal branding ") + field + " must be an http or https address";
  // Three or six hex digits pass, as in #abc and #aabbcc; four digits or a color name fail.
  static const std::regex color("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$");
  for (const char* field : {"brandColor", "accentColor"})
    if (b.contains(field) && !b[field].is_null() &&
        !(b[field].is_string() && std::regex_match(b[field].get<std::string>(), color)))
      return std::string("portal branding ") + field + " must be a #rrggbb color";
  for (const auto& [field, limit] : {std::pair{"agencyName", 200},
                                     {"rightsStatement", 4000},
                                     {"deflectionText", 4000},
                                     {"introText", 4000},
                                     {"confirmationText", 4000},
                                     {"contactPhone", 40},
                                     {"contactEmail", 254}})
    if (!optionalText(b, field, std::size_t(limit))) return std::string("portal branding ") + field + " is too long";
  // The four long texts are left out here because they may span lines. This relies on the loop
  // above having refused non-text values.
  for (const char* field : {"agencyName", "contactPhone", "contactEmail"})
    if (oneLineProblem(b, field)) return notOneLine(std::string("portal branding ") + field).what();
  // The contrast failures are joined into one message, so a palette with two bad pairs is reported
  // in a single answer.
  std::string failed;
  for (const BrandContrastFailure& f : checkBrandContrast(b)) failed += (failed.empty() ? "" : " ") + f.message;
  if (!failed.empty()) return "Portal palette fails accessibility (WCAG AA): " + failed;
  return "";
}

// Minutes after midnight of "H:MM" or "HH:MM" (seconds as stored are ignored); none otherwise.
std::optional<int> clockMinutes(const Json& v) {
  static const std::regex clock("^(\\d{1,2}):(\\d{2})(:\\d{2}(\\.\\d+)?)?$");
  std::smatch m;
  const std::string s = v.is_string() ? v.get<std::string>() : std::string();
  // The regex allows at most two digits in each part, so stoi cannot overflow, and m is read only
  // after a match. A non-text value became "" and fails the match.
  if (!std::regex_match(s, m, clock) || std::stoi(m[1]) > 23 || std::stoi(m[2]) > 59) return std::nullopt;
  // For example, "9:05" gives 9 * 60 + 5 = 545, and the latest time, "23:59", gives 1439.
  return std::stoi(m[1]) * 60 + std::stoi(m[2]);
}

// Stricter than clockMinutes: a caller may not send seconds, so "09:00:00" is refused here though
// it is readable when stored. The second test catches the range, as with "25:00".
bool validClock(const std::string& s) {
  static const std::regex clock("^\\d{1,2}:\\d{2}$");
  return std::regex_match(s, clock) && clockMinutes(Json(s));
}

bool knownTimeZone(const std::string& zone) {
  // The pattern admits no dot and no leading slash, so db / zone below cannot become an absolute
  // path or climb with "..". America/New_York matches.
  static const std::regex shape("^[A-Za-z][A-Za-z0-9_+-]*(/[A-Za-z0-9_+-]+)*$");
  if (zone.size() > 64 || !std::regex_match(zone, shape)) return false;
  namespace fs = std::filesystem;
  const fs::path db = "/usr/share/zoneinfo";
  // With an error code these calls report a failure as false instead of throwing, so a directory
  // that can't be examined is treated as absent.
  std::error_code ec;
  // without the zone database only the name's shape can be checked
  if (!fs::is_directory(db, ec)) return true;
  // A region such as "America" has a valid shape but is a directory, so it is refused.
  return fs::is_regular_file(db / zone, ec);
}

}  // namespace

// Checks one field on its own and changes nothing. Null is accepted for every field, and a name
// with no rule here also returns "", so an empty answer doesn't mean the field is known. Rules
// that need two fields belong in businessHoursProblem.
std::string settingsProblem(const std::string& field, const Json& raw) {
  if (raw.is_null()) return "";
  if (field == "reminderApproachingDays") {
    if (!isWhole(raw) || asNumber(raw) < 1 || asNumber(raw) > 30) return "approaching-reminder lead must be 1–30 business days";
    return "";
  }
  if (field == "timezone") {
    const std::string zone = raw.is_string() ? raw.get<std::string>() : std::string();
    // This must come before the empty test: a number leaves zone empty and would otherwise pass as
    // a blank time zone.
    if (!raw.is_string()) return "timezone must be text";
    if (zone.empty() || knownTimeZone(zone)) return "";
    return "\"" + zone + "\" is not a recognized time zone. Choose one from the list so deadlines compute correctly.";
  }
  if (field == "businessHoursOpen" || field == "businessHoursClose") {
    if (!raw.is_string() || !(raw.get<std::string>().empty() || validClock(raw.get<std::string>())))
      return "business hours must be blank or HH:MM (e.g. 09:00)";
    return "";
  }
  if (field == "custodyMode") {
    // A value that is not text is dumped so the message can quote it; the dump can't equal one of
    // the choices.
    const std::string mode = raw.is_string() ? raw.get<std::string>() : raw.dump();
    if (mode == "byo_s3" || mode == "short" || mode == "retention") return "";
    return "file storage must be one of the offered choices — got \"" + mode + "\"";
  }
  if (field == "retentionDays") {
    // The choices are codes, so the number 30 dumps as 30, does not equal "d30" and is refused.
    const std::string period = raw.is_string() ? raw.get<std::string>() : raw.dump();
    if (period == "d30" || period == "d60" || period == "d90") return "";
    return "the delete-after time must be 30, 60 or 90 days — got \"" + period + "\"";
  }
  if (field == "closureDays") {
    // An empty list is accepted, and repeated dates are not refused.
    if (!raw.is_array()) return "closure days must be a list of dates";
    // a day that does not exist (2026-02-30) would never close the office
    for (const Json& d : raw)
      if (!d.is_string() || !deadlines::isRealYmd(d.get<std::string>()))
        return "closure days must be YYYY-MM-DD — got " + (d.is_string() ? "\"" + d.get<std::string>() + "\"" : d.dump());
    return "";
  }
  // The length test keeps size() - 4 from wrapping round on short names, where compare would
  // throw. For "letterheadJson", 14 characters, the comparison starts at 10.
  const bool jsonField = field.size() > 4 && field.compare(field.size() - 4, 4, "Json") == 0;
  if (!jsonField) return "";
  const Json value = jsonValue(raw);
  if (value.is_discarded()) return field + " is not valid JSON";
  // The text "null" parses to a null and is accepted like a raw one.
  if (value.is_null()) return "";
  if (field == "escalationChainJson") return escalationProblem(value);
  if (field == "feeScheduleJson") return feeProblem(value);
  if (field == "intakeFieldsJson") {
    // As with preview types, the list may stand alone or under a key, here "fields". Only the
    // outer shape is settled here; intakeFieldsProblem judges the entries.
    const bool list = value.is_array() || (value.is_object() && value.value("fields", Json(nullptr)).is_array());
    return list ? intakeFieldsProblem(value) : "intake fields must be a list";
  }
  if (field == "supportedPreviewTypesJson") return previewProblem(value);
  if (field == "letterheadJson") return letterheadProblem(value);
  if (field == "letterheadLogoJson")
    return value.is_object() && isWebAddress(value.value("url", Json(nullptr))) ? "" : "letterhead logo must have a web address";
  if (field == "portalBrandingJson") return brandingProblem(value);
  // Any other field ending in Json has been checked only for parsing.
  return "";
}

// Compares only when both hours can be read, so a blank or missing one passes. 09:00 to 17:00 is
// 540 to 1020 and passes; equal hours, or hours running past midnight, are refused.
std::string businessHoursProblem(const Json& open, const Json& close) {
  const auto from = clockMinutes(open), to = clockMinutes(close);
  if (from && to && *to <= *from) return "business hours must close later than they open (e.g. 09:00 to 17:00)";
  return "";
}

// Every field is checked before the write begins, so one bad value refuses the whole save. The
// pair of hours waits for the stored row, and the recount of dates waits for the list of changes.
Json updateTenantSettings(Call& call) {
  const Json input = call.args.raw("input");
  for (const auto& [field, value] : input.items()) {
    if (field == "id" || field == "tenantId") continue;
    if (const std::string problem = settingsProblem(field, value); !problem.empty()) throw badInput(problem);
  }
  // Declared outside the write because the code after it also needs the list, to decide whether
  // stored dates must be recounted.
  Json changed = Json::array();
  Json row = call.write([&] {
    const Json stored = call.findRow("Tenant", call.tenant()).value_or(Json::object());
    // one hour may come without the other: it is compared with the stored one
    if (input.contains("businessHoursOpen") || input.contains("businessHoursClose")) {
      // A null in the input counts as given and clears the hour, so the stored one is not used.
      // With 09:00 stored as opening, a lone closing hour of 08:00 is refused: 480 <= 540.
      auto hour = [&](const char* key) { return input.contains(key) ? input[key] : stored.value(key, Json(nullptr)); };
      if (const std::string problem = businessHoursProblem(hour("businessHoursOpen"), hour("businessHoursClose"));
          !problem.empty())
        throw badInput(problem);
    }
    // the entry names the settings that changed, never their values
    for (const auto& [field, value] : input.items())
      if (field != "id" && field != "tenantId" && stored.value(field, Json(nullptr)) != value) changed.push_back(field);
    // The update runs even when no value differs, so the caller's condition still applies; only
    // the audit entry is skipped.
    Json updated = call.store().update(call.model("Tenant"), call.tenant(), input, call.args.raw("condition"));
    if (!changed.empty()) call.audit("tenant.settings-updated", "", {{"fields", changed}});
    return updated;
  });
  // every open request's stored dates follow the calendar they are counted on; page by page,
  // after the settings are saved, so a large desk never waits inside the settings write
  static const std::set<std::string> kCalendarFields = {"timezone", "businessHoursOpen", "businessHoursClose", "closureDays"};
  // Judged by what changed, not by what was sent: saving the same closure days again starts no
  // recount.
  const bool calendarChanged =
      std::any_of(changed.begin(), changed.end(), [](const Json& f) { return kCalendarFields.contains(f.get<std::string>()); });
  // the answer says how many of them moved, so the page that saved can say it; the field is
  // never stored and is empty on every other answer
  if (calendarChanged)
    row["clockDatesMoved"] =
        recomputeStoredClocks(call.store(), call.deps.model, call.tenant(), {call.actor(), call.now(), "calendar-changed", true});
  return row;
}

}  // namespace ledgrove::svc
