/*
 * Checks statute packs held as JSON and turns them into the typed rules and calendar that the
 * engine works with. There are two separate paths: validateStatutePack is strict, stops at the
 * first fault and returns a rebuilt copy with just the known members, while compileStatutePack is
 * more lenient, checks what it needs and fills in some defaults. Compiling does not validate, so a
 * caller who wants both must run both. The built-in pack takes that route once: nyFoilPack parses
 * and validates it on first use, and enginePack compiles the result.
 */
#include "ledgrove/deadlines/statute_pack.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>
#include <set>
#include <stdexcept>

namespace ledgrove::deadlines {

namespace {

using json = nlohmann::json;

// The pack's bytes, from web/deadlines/ny-foil-pack.json (see CMakeLists.txt).
constexpr char kNyFoilPackBytes[] = {
#include "ny_foil_pack_json.inc"
};

// A member of an object, or nullptr when the value is no object or lacks the key.
// nullptr plays the part of the front end's `undefined`; a JSON null is present.
const json* field(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  // The pointer leads into the caller's document, so it holds no longer than that value stays
  // alive and unchanged.
  return it == object.end() ? nullptr : &*it;
}

bool isText(const json* v) { return v != nullptr && v->is_string(); }
bool isNonEmptyText(const json* v) { return isText(v) && !v->get_ref<const std::string&>().empty(); }
bool isObject(const json* v) { return v != nullptr && v->is_object(); }
// Requires a string: get_ref throws on any other type and a null pointer is undefined behaviour,
// so callers test with isText or matches first.
const std::string& text(const json* v) { return v->get_ref<const std::string&>(); }

// A whole number small enough for int, whether stored as an integer or as 5.0.
std::optional<int> wholeNumber(const json* v) {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  // The limit of 1e9 lies below the largest 32-bit int, 2147483647, so the cast below cannot
  // overflow. 5.0 passes, 5.5 fails on trunc, and 3e9 fails on size.
  if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 1e9) return std::nullopt;
  return static_cast<int>(d);
}

// Both bounds are included, and a missing or fractional value counts as outside.
bool isWholeIn(const json* v, int min, int max) {
  const auto n = wholeNumber(v);
  return n.has_value() && *n >= min && *n <= max;
}

// JSON text of a value for messages; a missing one reads "undefined" as on the page.
std::string asJson(const json* v) { return v == nullptr ? "undefined" : v->dump(-1, ' ', false, json::error_handler_t::replace); }

// A value as plain text for messages (a string without quotes).
std::string asText(const json* v) {
  if (v == nullptr) return "undefined";
  if (v->is_string()) return text(v);
  return asJson(v);
}

template <std::size_t N>
bool isOneOf(const json* v, const std::array<std::string_view, N>& options) {
  // The isText test must come first, because text() throws on a number or a JSON null.
  return isText(v) && std::find(options.begin(), options.end(), text(v)) != options.end();
}

// The pattern is compiled on the first call and then shared, as in the functions below. It needs
// at least two characters, so "a" is refused and "ny" passes; holiday ids are held to it too.
const std::regex& packIdForm() {
  static const std::regex form{"^[a-z][a-z0-9-]+$"};
  return form;
}
const std::regex& versionForm() {
  // Leading zeros are refused, so a version has one spelling: "1.10.0" passes and "1.02.0" does
  // not.
  static const std::regex form{"^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)$"};
  return form;
}
const std::regex& ymdForm() {
  // Checks the shape alone: "2026-99-99" matches, so a match does not prove that the day exists.
  static const std::regex form{"^[0-9]{4}-[0-9]{2}-[0-9]{2}$"};
  return form;
}
const std::regex& ruleIdForm() {
  static const std::regex form{"^R-[0-9]{3}$"};
  return form;
}
const std::regex& exemptionIdForm() {
  // Wider than the pack id form: a single character will do, and a digit or hyphen may come first.
  static const std::regex form{"^[a-z0-9-]+$"};
  return form;
}
bool matches(const json* v, const std::regex& form) { return isText(v) && std::regex_match(text(v), form); }

// ---------- Strict validation ----------
// The checks mirror the front end's validator one for one; the first failure is thrown
// as Refusal and turned into a Failure at validateStatutePack, the one boundary.

struct Refusal {
  // Already carries the pack's prefix from Validator::fail, so it can be shown as it stands.
  std::string message;
};

// Each method checks one part of the pack and returns a new JSON value built from the members it
// knows, so unknown keys are dropped. pack() is the entry point and calls the others; calendar()
// in turn calls holidayRule(). A fault leaves through fail(), so a value that is returned has
// passed its checks.
class Validator {
 public:
  explicit Validator(std::string packId) : packId_(std::move(packId)) {}

  // Being noreturn matters to the callers: after a failed check nothing below it runs, which is
  // why they go on to dereference pointers they have just tested.
  [[noreturn]] void fail(const std::string& what) const { throw Refusal{"statute pack " + packId_ + ": " + what}; }

  json deadlines(const json* value) const {
    if (value == nullptr || !value->is_array() || value->empty()) fail("deadlines must be a non-empty array");
    std::set<std::string> seen;
    json out = json::array();
    for (const json& entry : *value) {
      if (!entry.is_object()) fail("deadline entry is not an object");
      const json* rule = field(entry, "rule");
      if (!matches(rule, ruleIdForm())) fail("deadline has invalid rule id " + asJson(rule));
      const std::string& id = text(rule);
      // insert reports false in `second` when the id was there already, so one call both tests and
      // records it.
      if (!seen.insert(id).second) fail("duplicate deadline rule " + id);
      const json* duration = field(entry, "duration");
      // One day is the minimum: 0, -3 and 2.5 are refused. 5.0 is accepted and copied below as it
      // was written, not turned into an integer.
      if (!wholeNumber(duration).has_value() || *wholeNumber(duration) < 1) fail("deadline " + id + " has invalid duration");
      const json* unit = field(entry, "unit");
      if (!isOneOf(unit, kDeadlineUnits)) fail("deadline " + id + " has unknown unit " + asText(unit));
      const json* anchor = field(entry, "anchor");
      if (!isOneOf(anchor, kDeadlineAnchors)) fail("deadline " + id + " has unknown anchor " + asText(anchor));
      const json* kind = field(entry, "kind");
      // An optional member may be left out, but if present it must be right: a JSON null gives a
      // non-null pointer, fails isOneOf and is refused. The optional members further down work the
      // same way.
      if (kind != nullptr && !isOneOf(kind, kDeadlineKinds)) fail("deadline " + id + " has invalid kind " + asText(kind));
      const json* citation = field(entry, "citation");
      if (citation != nullptr && !isText(citation)) fail("deadline " + id + " citation must be a string");
      const json* notes = field(entry, "notes");
      if (notes != nullptr && !isText(notes)) fail("deadline " + id + " notes must be a string");
      // Absent optional members are left out of the copy instead of being written as null, which
      // this same validator would refuse.
      json kept{{"rule", id}, {"duration", *duration}, {"unit", *unit}, {"anchor", *anchor}};
      if (kind != nullptr) kept["kind"] = *kind;
      if (citation != nullptr) kept["citation"] = *citation;
      if (notes != nullptr) kept["notes"] = *notes;
      out.push_back(std::move(kept));
    }
    return out;
  }

  json holidayRule(const json& rule, const std::string& id) const {
    const json* month = field(rule, "month");
    // The presence of "day" picks the fixed-date form, even when its value is bad. Any weekday or
    // ordinal beside it is then neither checked nor kept.
    if (field(rule, "day") != nullptr) {
      const json* day = field(rule, "day");
      if (!isWholeIn(month, 1, 12)) fail("holiday " + id + " rule has invalid month");
      // The day is not compared with the month, so April 31 passes here.
      if (!isWholeIn(day, 1, 31)) fail("holiday " + id + " rule has invalid day");
      return json{{"month", *month}, {"day", *day}};
    }
    if (!isWholeIn(month, 1, 12)) fail("holiday " + id + " rule has invalid month");
    const json* weekday = field(rule, "weekday");
    if (!isText(weekday) || !weekdayIndex(text(weekday)).has_value()) fail("holiday " + id + " rule has invalid weekday");
    const json* ordinal = field(rule, "ordinal");
    // Numbers stop at 4 because a month need not have a fifth such weekday; "last" covers the
    // final one. The ordinal is required even when afterFirst is given.
    const bool ordinalOk = isWholeIn(ordinal, 1, 4) || (isText(ordinal) && text(ordinal) == "last");
    if (!ordinalOk) fail("holiday " + id + " rule has invalid ordinal");
    const json* afterFirst = field(rule, "afterFirst");
    // Narrower than parseHolidayRule, which takes any weekday name that weekdayIndex knows; here
    // "monday" is the one value accepted.
    if (afterFirst != nullptr && !(isText(afterFirst) && text(afterFirst) == "monday")) {
      fail("holiday " + id + " rule has invalid afterFirst");
    }
    json kept{{"month", *month}, {"weekday", *weekday}, {"ordinal", *ordinal}};
    if (afterFirst != nullptr) kept["afterFirst"] = *afterFirst;
    return kept;
  }

  json calendar(const json* value) const {
    if (!isObject(value)) fail("missing calendar");
    const json* sunday = field(*value, "sundayShift");
    const json* saturday = field(*value, "saturdayShift");
    // Both switches must be spelled out here, whereas compilePackCalendar falls back to defaults
    // when they are missing.
    if (sunday == nullptr || !sunday->is_boolean() || saturday == nullptr || !saturday->is_boolean()) {
      fail("calendar requires sundayShift + saturdayShift booleans");
    }
    const json* holidays = field(*value, "holidays");
    if (holidays == nullptr || !holidays->is_array() || holidays->empty()) fail("calendar.holidays must be a non-empty array");
    std::set<std::string> seen;
    json out = json::array();
    for (const json& entry : *holidays) {
      if (!entry.is_object()) fail("holiday entry is not an object");
      const json* idValue = field(entry, "id");
      if (!matches(idValue, packIdForm())) fail("holiday has invalid id " + asJson(idValue));
      const std::string& id = text(idValue);
      if (!seen.insert(id).second) fail("duplicate holiday id " + id);
      const json* label = field(entry, "label");
      if (!isNonEmptyText(label)) fail("holiday " + id + " missing label");
      const json* rule = field(entry, "rule");
      if (!isObject(rule)) fail("holiday " + id + " has no rule object");
      // The rule is checked before the optional members, so an entry with several faults is
      // reported for its rule first.
      json checkedRule = holidayRule(*rule, id);
      const json* defaultObserved = field(entry, "defaultObserved");
      if (defaultObserved != nullptr && !defaultObserved->is_boolean())
        fail("holiday " + id + " defaultObserved must be boolean");
      const json* toggleable = field(entry, "tenantToggleable");
      if (toggleable != nullptr && !toggleable->is_boolean()) fail("holiday " + id + " tenantToggleable must be boolean");
      const json* notes = field(entry, "notes");
      if (notes != nullptr && !isText(notes)) fail("holiday " + id + " notes must be a string");
      // checkedRule is the rebuilt rule and not the input's, so unknown keys inside the rule are
      // dropped as well.
      json kept{{"id", id}, {"label", *label}, {"rule", std::move(checkedRule)}};
      if (defaultObserved != nullptr) kept["defaultObserved"] = *defaultObserved;
      if (toggleable != nullptr) kept["tenantToggleable"] = *toggleable;
      if (notes != nullptr) kept["notes"] = *notes;
      out.push_back(std::move(kept));
    }
    const json* citation = field(*value, "citation");
    if (citation != nullptr && !isText(citation)) fail("calendar.citation must be a string");
    json kept{{"sundayShift", *sunday}, {"saturdayShift", *saturday}, {"holidays", std::move(out)}};
    if (citation != nullptr) kept["citation"] = *citation;
    return kept;
  }

  json exemptions(const json* value) const {
    if (value == nullptr || !value->is_array() || value->empty()) fail("exemptions must be a non-empty array");
    std::set<std::string> seen;
    json out = json::array();
    for (const json& entry : *value) {
      if (!entry.is_object()) fail("exemption entry is not an object");
      const json* idValue = field(entry, "id");
      if (!matches(idValue, exemptionIdForm())) fail("exemption has invalid id " + asJson(idValue));
      const std::string& id = text(idValue);
      if (!seen.insert(id).second) fail("duplicate exemption id " + id);
      const json* label = field(entry, "label");
      const json* citation = field(entry, "citation");
      const json* paragraphRef = field(entry, "paragraphRef");
      // The three members share one message, which does not say which of them is missing or empty.
      if (!isNonEmptyText(label) || !isNonEmptyText(citation) || !isNonEmptyText(paragraphRef)) {
        fail("exemption " + id + " requires label + citation + paragraphRef");
      }
      const json* notes = field(entry, "notes");
      if (notes != nullptr && !isText(notes)) fail("exemption " + id + " notes must be a string");
      json kept{{"id", id}, {"label", *label}, {"citation", *citation}, {"paragraphRef", *paragraphRef}};
      if (notes != nullptr) kept["notes"] = *notes;
      out.push_back(std::move(kept));
    }
    return out;
  }

  // The order of the checks decides which fault is reported when a pack has several, so moving one
  // changes the messages callers see. The version must have passed its form check before the
  // changelog is compared with it.
  json pack(const json& value) const {
    const json* id = field(value, "id");
    if (!matches(id, packIdForm())) fail("invalid or missing id");
    const json* version = field(value, "version");
    if (!matches(version, versionForm())) fail("invalid or missing version " + asJson(version));
    const json* jurisdiction = field(value, "jurisdiction");
    if (!isNonEmptyText(jurisdiction)) fail("missing jurisdiction");
    const json* statute = field(value, "statute");
    if (!isObject(statute)) fail("missing statute");
    const json* name = field(*statute, "name");
    const json* statuteCitation = field(*statute, "citation");
    if (!isNonEmptyText(name) || !isNonEmptyText(statuteCitation)) fail("statute requires name + citation");
    const json* sourceUrl = field(*statute, "sourceUrl");
    if (sourceUrl != nullptr && !isText(sourceUrl)) fail("statute.sourceUrl must be a string");
    const json* effectiveFrom = field(value, "effectiveFrom");
    if (effectiveFrom != nullptr && !matches(effectiveFrom, ymdForm())) fail("effectiveFrom must be YYYY-MM-DD");

    json out{{"id", *id}, {"version", *version}, {"jurisdiction", *jurisdiction}};
    out["statute"] = json{{"name", *name}, {"citation", *statuteCitation}};
    if (sourceUrl != nullptr) out["statute"]["sourceUrl"] = *sourceUrl;
    if (effectiveFrom != nullptr) out["effectiveFrom"] = *effectiveFrom;
    // These three calls receive nullptr when the section is missing and refuse it themselves, so
    // no test is needed here.
    out["deadlines"] = deadlines(field(value, "deadlines"));
    out["calendar"] = calendar(field(value, "calendar"));
    out["exemptions"] = exemptions(field(value, "exemptions"));

    const json* letterTemplatePack = field(value, "letterTemplatePack");
    if (!isNonEmptyText(letterTemplatePack)) fail("missing letterTemplatePack");
    out["letterTemplatePack"] = *letterTemplatePack;
    const json* changelog = field(value, "changelog");
    // An empty array passes this line but is refused after the loop, because it has no entry for
    // the pack's own version.
    if (changelog == nullptr || !changelog->is_array()) fail("changelog must be an array");
    json entries = json::array();
    bool ownVersion = false;
    for (const json& entry : *changelog) {
      if (!entry.is_object()) fail("changelog entry is not an object");
      const json* entryVersion = field(entry, "version");
      const json* date = field(entry, "date");
      const json* summary = field(entry, "summary");
      // the form of the date is checked, not that of the version
      if (!isText(entryVersion) || !matches(date, ymdForm()) || !isText(summary)) {
        fail("changelog entry requires version + YYYY-MM-DD date + summary");
      }
      // Compared as text, which is enough because the pack's version has a single spelling. With
      // version "1.2.0", entries "1.1.0" and "1.2.0" set the flag at the second one, and it stays
      // set whatever follows.
      ownVersion = ownVersion || text(entryVersion) == text(version);
      entries.push_back(json{{"version", *entryVersion}, {"date", *date}, {"summary", *summary}});
    }
    if (!ownVersion) fail("changelog has no entry for the pack's own version " + text(version));
    out["changelog"] = std::move(entries);
    return out;
  }

 private:
  // Used in messages only; it may be a placeholder when the pack has no text id.
  std::string packId_;
};

}  // namespace

// ---------- Holiday rules ----------

Result<HolidayRule> parseHolidayRule(const json& rule) {
  // The members present select the form, in this order: "day" gives a fixed date, "afterFirst" a
  // weekday after another, and otherwise "ordinal" decides. Types are checked but month and day
  // ranges are not, so month 13 is accepted here and refused by the strict validator.
  const Failure malformed{"malformed holiday rule"};
  if (!rule.is_object()) return malformed;
  const auto month = wholeNumber(field(rule, "month"));
  if (!month) return malformed;
  const auto weekdayOf = [&](const char* key) -> std::optional<int> {
    const json* v = field(rule, key);
    // A missing or non-text member gives nullopt, the same answer as an unknown weekday name, so
    // callers need one test.
    return isText(v) ? weekdayIndex(text(v)) : std::nullopt;
  };
  if (field(rule, "day") != nullptr) {
    const auto day = wholeNumber(field(rule, "day"));
    if (!day) return malformed;
    return HolidayRule{FixedDayRule{*month, *day}};
  }
  const auto weekday = weekdayOf("weekday");
  if (!weekday) return malformed;
  // Tested before the ordinal, so afterFirst wins when both are there: November, tuesday, ordinal
  // 1, afterFirst monday becomes the Tuesday after the first Monday, and the 1 is ignored.
  if (field(rule, "afterFirst") != nullptr) {
    const auto afterFirst = weekdayOf("afterFirst");
    if (!afterFirst) return malformed;
    return HolidayRule{WeekdayAfterFirstRule{*month, *weekday, *afterFirst}};
  }
  const json* ordinalValue = field(rule, "ordinal");
  if (isText(ordinalValue) && text(ordinalValue) == "last") return HolidayRule{NthWeekdayRule{*month, *weekday, kLastOrdinal}};
  const auto ordinal = wholeNumber(ordinalValue);
  // There is no upper limit: 5 compiles here although the strict validator stops at 4.
  if (!ordinal || *ordinal < 1) return malformed;
  return HolidayRule{NthWeekdayRule{*month, *weekday, *ordinal}};
}

// Writes the members that parseHolidayRule reads, with Sunday as weekday 0. A weekday number
// outside 0 to 6 becomes "?" instead of reading past the array. The after-first form carries no
// ordinal.
nlohmann::json toJson(const HolidayRule& rule) {
  static constexpr std::array<const char*, 7> names{"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
  const auto name = [](int weekday) { return weekday >= 0 && weekday < 7 ? names[weekday] : "?"; };
  if (const auto* fixed = std::get_if<FixedDayRule>(&rule)) return json{{"month", fixed->month}, {"day", fixed->day}};
  if (const auto* after = std::get_if<WeekdayAfterFirstRule>(&rule)) {
    return json{{"month", after->month}, {"weekday", name(after->weekday)}, {"afterFirst", name(after->afterFirst)}};
  }
  // std::get throws if the variant holds something else, so a new kind of rule needs its own
  // branch above this line.
  const auto& nth = std::get<NthWeekdayRule>(rule);
  json ordinal = nth.ordinal == kLastOrdinal ? json("last") : json(nth.ordinal);
  return json{{"month", nth.month}, {"weekday", name(nth.weekday)}, {"ordinal", std::move(ordinal)}};
}

// ---------- Compilation ----------

Result<PackCalendar> compilePackCalendar(const json& calendar) {
  // One bad holiday makes the whole calendar fail, so a holiday is not silently lost. The optional
  // members are treated more gently: a wrong type there counts as missing.
  const Failure malformed{"malformed statute pack"};
  const json* holidays = field(calendar, "holidays");
  if (holidays == nullptr || !holidays->is_array() || holidays->empty()) return malformed;
  PackCalendar out;
  const json* sunday = field(calendar, "sundayShift");
  const json* saturday = field(calendar, "saturdayShift");
  // When the switch is missing or no boolean, Sunday shifting is on and, on the next line,
  // Saturday shifting is off.
  out.sundayShift = sunday != nullptr && sunday->is_boolean() ? sunday->get<bool>() : true;
  out.saturdayShift = saturday != nullptr && saturday->is_boolean() ? saturday->get<bool>() : false;
  for (const json& h : *holidays) {
    // the calendar reads every holiday's id and rule, so an entry without them cannot be compiled
    const json* id = field(h, "id");
    const json* rule = field(h, "rule");
    if (!isNonEmptyText(id) || !isObject(rule)) return malformed;
    auto parsed = parseHolidayRule(*rule);
    if (!parsed) return malformed;
    // The label starts empty and defaultObserved unset, so an entry that says nothing about
    // observance stays distinct from one that says false.
    HolidayEntry entry{text(id), "", std::move(parsed).value(), std::nullopt};
    if (const json* label = field(h, "label"); isText(label)) entry.label = text(label);
    if (const json* observed = field(h, "defaultObserved"); observed != nullptr && observed->is_boolean()) {
      entry.defaultObserved = observed->get<bool>();
    }
    out.holidays.push_back(std::move(entry));
  }
  return out;
}

Result<CompiledStatutePack> compileStatutePack(const json& pack) {
  // Works on the JSON as given and does not ask for the strict forms: any non-empty text will do
  // as id or version. A pack that is no object ends here too, since field() then finds nothing.
  const Failure malformed{"malformed statute pack"};
  const json* id = field(pack, "id");
  const json* version = field(pack, "version");
  const json* deadlines = field(pack, "deadlines");
  if (!isNonEmptyText(id) || !isNonEmptyText(version) || deadlines == nullptr || !deadlines->is_array() || deadlines->empty()) {
    return malformed;
  }
  const json* calendarValue = field(pack, "calendar");
  // A missing calendar is replaced by an empty object, which has no holidays and so fails the same
  // way as a broken one.
  auto calendar = compilePackCalendar(calendarValue != nullptr ? *calendarValue : json::object());
  if (!calendar) return malformed;

  CompiledStatutePack out{text(id), text(version), {}, std::move(calendar).value()};
  for (const json& entry : *deadlines) {
    const json* rule = field(entry, "rule");
    const json* duration = field(entry, "duration");
    const json* unit = field(entry, "unit");
    const json* anchor = field(entry, "anchor");
    // durations count days one by one, so only whole numbers make sense to the engine
    if (!isNonEmptyText(rule) || !wholeNumber(duration) || unit == nullptr || unit->is_null() || anchor == nullptr ||
        anchor->is_null()) {
      return Failure{"malformed deadline entry in pack " + out.id};
    }
    // A missing or null unit was reported above as a malformed entry; what arrives here is a value
    // outside the known list, and the message names it.
    if (!isOneOf(unit, kDeadlineUnits)) {
      return Failure{"pack " + out.id + " rule " + text(rule) + ": unknown deadline unit " + asText(unit)};
    }
    if (!isOneOf(anchor, kDeadlineAnchors)) {
      return Failure{"pack " + out.id + " rule " + text(rule) + ": unknown deadline anchor " + asText(anchor)};
    }
    // wholeNumber was tested above, so the dereference holds. The sign is not checked here; the
    // minimum of one day is the strict validator's rule.
    DeadlineRule compiled{text(rule), *wholeNumber(duration), text(unit), text(anchor), {}, {}, {}};
    if (const json* v = field(entry, "kind"); isText(v)) compiled.kind = text(v);
    if (const json* v = field(entry, "citation"); isText(v)) compiled.citation = text(v);
    if (const json* v = field(entry, "notes"); isText(v)) compiled.notes = text(v);
    out.deadlines.push_back(std::move(compiled));
  }
  return out;
}

// ---------- Strict validation ----------

Result<json> validateStatutePack(const json& value) {
  // Tested before a Validator exists, so this message has no pack id in front.
  if (!value.is_object()) return Failure{"statute pack is not an object"};
  const json* id = field(value, "id");
  try {
    // The id is still unchecked at this point and only labels the messages; pack() tests its form
    // first. On success the result is the rebuilt copy, not the input.
    return Validator{isText(id) ? text(id) : "<unknown>"}.pack(value);
  } catch (Refusal& refusal) {
    return Failure{std::move(refusal.message)};
  }
}

// ---------- Versions ----------

bool isPackVersion(std::string_view text) { return std::regex_match(text.begin(), text.end(), versionForm()); }

Result<PackVersion> parsePackVersion(const json& version) {
  // Built up front because two exits share it: text of the wrong form, and a part too large for
  // int.
  const Failure invalid{"invalid statute-pack version: " + asJson(&version)};
  if (!version.is_string() || !isPackVersion(version.get_ref<const std::string&>())) return invalid;
  // A view into the caller's string, so nothing is copied while the loop eats it from the front.
  std::string_view rest = version.get_ref<const std::string&>();
  std::array<int, 3> parts{};
  for (int& part : parts) {
    // For "1.12.3" the first pass reads 1 and stops at the dot, leaving ".12.3"; the dot is
    // dropped and the next pass reads 12. After the 3 nothing is left, so no dot is removed. The
    // form check has already ensured three runs of digits.
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), part);
    if (ec != std::errc{}) return invalid;  // a number too large for int
    rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    if (!rest.empty()) rest.remove_prefix(1);  // the "."
  }
  return PackVersion{parts[0], parts[1], parts[2]};
}

int comparePackVersions(const PackVersion& a, const PackVersion& b) {
  const auto order = a <=> b;
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// ---------- The built-in pack ----------

std::string_view nyFoilPackJson() { return {kNyFoilPackBytes, sizeof kNyFoilPackBytes}; }

// Parsed and checked on the first call, then shared by reference. A faulty built-in pack throws
// instead of returning a Failure, and as the static is then not initialised, the next call tries
// again.
const json& nyFoilPack() {
  static const json pack = [] {
    json parsed = json::parse(nyFoilPackJson());
    if (auto checked = validateStatutePack(parsed); !checked) {
      throw std::logic_error("built-in statute pack: " + checked.error());
    }
    // Returns the parsed document and not the validator's copy, so members the validator does not
    // know are kept.
    return parsed;
  }();
  return pack;
}

const CompiledStatutePack& enginePack() {
  static const CompiledStatutePack pack = [] {
    // Reaches nyFoilPack from inside its own initialiser, so the pack is validated before it is
    // compiled whichever function is called first.
    auto compiled = compileStatutePack(nyFoilPack());
    if (!compiled) throw std::logic_error("built-in statute pack: " + compiled.error());
    return std::move(compiled).value();
  }();
  return pack;
}

}  // namespace ledgrove::deadlines
