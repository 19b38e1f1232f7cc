// The built-in pack as embedded, its compiled form, and the two checks' refusals.
// Broken packs are the built-in one with a JSON Patch applied.
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ledgrove/deadlines/statute_pack.hpp"

namespace ledgrove::deadlines {
namespace {

using json = nlohmann::json;

// Checks the embedded statute pack against its source file, then feeds patched copies to the
// lenient compiler and to the strict validator and compares their error texts word for word. The
// patch is applied to a copy, so the shared built-in pack stays intact between tests. A remove or
// replace whose path does not exist throws, so a patch that no longer fits the pack fails its test
// instead of passing by accident. Patches address deadlines and holidays by index, so reordering
// either list in the pack changes what the cases hit.
json broken(const char* patch) { return nyFoilPack().patch(json::parse(patch)); }

TEST(BuiltInPack, IsTheFrontEndsFileByteForByte) {
  // Binary mode keeps line endings as they are on disk; text mode could translate them on some
  // platforms and blur a byte comparison.
  std::ifstream in{LEDGROVE_NY_FOIL_PACK_JSON, std::ios::binary};
  ASSERT_TRUE(in) << LEDGROVE_NY_FOIL_PACK_JSON;
  const std::string onDisk{std::istreambuf_iterator<char>{in}, {}};
  EXPECT_EQ(nyFoilPackJson(), onDisk);
}

TEST(BuiltInPack, PassesTheStrictCheckUnchangedInSubstance) {
  const auto checked = validateStatutePack(nyFoilPack());
  ASSERT_TRUE(checked) << checked.error();
  // The validator returns only fields it knows, so equality also shows that nothing in the
  // built-in pack is unknown to it. A field added to the pack file alone would be dropped from the
  // result and fail here.
  EXPECT_EQ(*checked, nyFoilPack());
  EXPECT_EQ(checked->at("exemptions").size(), 16u);
}

TEST(BuiltInPack, CompilesToTheEngineForm) {
  const CompiledStatutePack& pack = enginePack();
  EXPECT_EQ(pack.id + "@" + pack.version, "ny-foil@0.1.0");
  std::vector<std::string> rules;
  // Each deadline is flattened to one string, so a mismatch prints readably and a single
  // comparison covers values, order and count.
  for (const auto& d : pack.deadlines) rules.push_back(d.rule + " " + std::to_string(d.duration) + " " + d.unit + " " + d.anchor);
  EXPECT_EQ(rules, (std::vector<std::string>{"R-202 5 business-days deemed-receipt", "R-303 20 business-days acknowledgment-date",
                                             "R-601 30 calendar-days denial-date", "R-605 10 business-days appeal-receipt-date",
                                             "R-655 10 business-days appeal-receipt-date"}));
  EXPECT_TRUE(pack.calendar.sundayShift);
  EXPECT_FALSE(pack.calendar.saturdayShift);
  ASSERT_EQ(pack.calendar.holidays.size(), 14u);
  for (const auto& h : pack.calendar.holidays) {
    // Only flag-day carries an explicit default; for the other thirteen holidays the optional must
    // stay empty, not be filled with a value.
    EXPECT_EQ(h.defaultObserved.has_value(), h.id == "flag-day") << h.id;
  }
  // Index 12 is general-election-day, the one form here with afterFirst. It is not the same as the
  // first Tuesday: in a November that starts on a Tuesday, the first Monday is the 7th and the
  // holiday falls on the 8th, not the 1st.
  EXPECT_EQ(toJson(pack.calendar.holidays[12].rule),
            json::parse(R"({"month": 11, "weekday": "tuesday", "afterFirst": "monday"})"));
}

// The compiler fills in absent shift flags, Sunday on and Saturday off, whereas the strict check
// refuses a pack that lacks one. Those defaults equal the built-in values, so the flags have to be
// removed for the test to exercise them. Deadline 4 is R-655, whose own anchor is
// appeal-receipt-date, so the replaced anchor is a real change.
TEST(CompileStatutePack, DefaultsMissingShiftFlagsAndAcceptsAnotherValidAnchor) {
  const auto pack = compileStatutePack(broken(R"([
    {"op": "remove", "path": "/calendar/sundayShift"}, {"op": "remove", "path": "/calendar/saturdayShift"},
    {"op": "replace", "path": "/deadlines/4/anchor", "value": "appeal-determination-date"}])"));
  ASSERT_TRUE(pack) << pack.error();
  EXPECT_TRUE(pack->calendar.sundayShift);
  EXPECT_FALSE(pack->calendar.saturdayShift);
  EXPECT_EQ(pack->deadlines[4].anchor, "appeal-determination-date");
}

// One row of either refusal table. The name becomes the test's suffix, so it must be unique within
// its table and hold only letters, digits and underscores. The message is the whole error for the
// compiler, but for the validator it is only the part after the shared prefix.
struct Refusal {
  const char* name;
  const char* patch;
  const char* message;
};

class CompileRefusal : public testing::TestWithParam<Refusal> {};
TEST_P(CompileRefusal, Refuses) {
  const auto pack = compileStatutePack(broken(GetParam().patch));
  ASSERT_FALSE(pack);
  EXPECT_EQ(pack.error(), GetParam().message);
}
// The compiler's errors come in three grades. Structural faults, including an empty list, give one
// general text; a deadline with a missing or mistyped field adds the pack id; a well-formed
// deadline with an unknown unit or anchor also names its rule. Deadline 1 is R-303 and deadline 2
// is R-601, which is why those ids appear in the messages.
INSTANTIATE_TEST_SUITE_P(
    Packs, CompileRefusal,
    testing::Values(
        Refusal{"no_id", R"([{"op": "remove", "path": "/id"}])", "malformed statute pack"},
        Refusal{"no_deadlines", R"([{"op": "replace", "path": "/deadlines", "value": []}])", "malformed statute pack"},
        Refusal{"no_holidays", R"([{"op": "replace", "path": "/calendar/holidays", "value": []}])", "malformed statute pack"},
        Refusal{"holiday_without_rule", R"([{"op": "remove", "path": "/calendar/holidays/2/rule"}])", "malformed statute pack"},
        // the port reads a rule's fields as numbers and names; the page would compute garbage dates
        Refusal{"unreadable_weekday", R"([{"op": "replace", "path": "/calendar/holidays/1/rule/weekday", "value": 1}])",
                "malformed statute pack"},
        Refusal{"no_anchor", R"([{"op": "remove", "path": "/deadlines/1/anchor"}])", "malformed deadline entry in pack ny-foil"},
        Refusal{"text_duration", R"([{"op": "replace", "path": "/deadlines/1/duration", "value": "5"}])",
                "malformed deadline entry in pack ny-foil"},
        Refusal{"unknown_unit", R"([{"op": "replace", "path": "/deadlines/1/unit", "value": "weeks"}])",
                "pack ny-foil rule R-303: unknown deadline unit weeks"},
        Refusal{"unknown_anchor", R"([{"op": "replace", "path": "/deadlines/2/anchor", "value": "grant-date"}])",
                "pack ny-foil rule R-601: unknown deadline anchor grant-date"}),
    [](const auto& info) { return std::string(info.param.name); });

class ValidateRefusal : public testing::TestWithParam<Refusal> {};
TEST_P(ValidateRefusal, Refuses) {
  const auto pack = validateStatutePack(broken(GetParam().patch));
  ASSERT_FALSE(pack);
  // The common prefix is added here, so the no_id row expects "statute pack <unknown>: invalid or
  // missing id" in full.
  EXPECT_EQ(pack.error(), std::string("statute pack ") + GetParam().message);
}
// Shortens the rows of the table below and is undefined right after it. The commas inside a patch
// do not split the macro's arguments, because a raw string literal is a single preprocessing
// token.
#define P(name, patch, message) \
  Refusal { name, patch, message }
// Each row breaks one thing, except the last, which breaks three fields and expects only the
// jurisdiction error: checking stops at the first failure, so reordering the checks changes the
// text callers get. A rejected id is still quoted if it is a string, as with NY-foil. A bad
// version is shown in JSON quotes, an absent one as undefined. Version 0.2.0 is valid in itself
// and fails only because the changelog has no entry for it. The second R-202 collides with the one
// at deadline 0.
INSTANTIATE_TEST_SUITE_P(
    Packs, ValidateRefusal,
    testing::Values(
        P("no_id", R"([{"op": "remove", "path": "/id"}])", "<unknown>: invalid or missing id"),
        P("id_with_capitals", R"([{"op": "replace", "path": "/id", "value": "NY-foil"}])", "NY-foil: invalid or missing id"),
        P("leading_zero_version", R"([{"op": "replace", "path": "/version", "value": "0.01.0"}])",
          "ny-foil: invalid or missing version \"0.01.0\""),
        P("missing_version", R"([{"op": "remove", "path": "/version"}])", "ny-foil: invalid or missing version undefined"),
        P("empty_jurisdiction", R"([{"op": "replace", "path": "/jurisdiction", "value": ""}])", "ny-foil: missing jurisdiction"),
        P("statute_list", R"([{"op": "replace", "path": "/statute", "value": []}])", "ny-foil: missing statute"),
        P("statute_without_citation", R"([{"op": "remove", "path": "/statute/citation"}])",
          "ny-foil: statute requires name + citation"),
        P("numeric_source_url", R"([{"op": "replace", "path": "/statute/sourceUrl", "value": 1}])",
          "ny-foil: statute.sourceUrl must be a string"),
        P("null_effective_from", R"([{"op": "add", "path": "/effectiveFrom", "value": null}])",
          "ny-foil: effectiveFrom must be YYYY-MM-DD"),
        P("deadline_text", R"([{"op": "replace", "path": "/deadlines", "value": ["R-202"]}])",
          "ny-foil: deadline entry is not an object"),
        P("bad_rule_id", R"([{"op": "replace", "path": "/deadlines/0/rule", "value": "R-20"}])",
          "ny-foil: deadline has invalid rule id \"R-20\""),
        P("second_r202", R"([{"op": "replace", "path": "/deadlines/1/rule", "value": "R-202"}])",
          "ny-foil: duplicate deadline rule R-202"),
        P("duration_zero", R"([{"op": "replace", "path": "/deadlines/0/duration", "value": 0}])",
          "ny-foil: deadline R-202 has invalid duration"),
        P("duration_fraction", R"([{"op": "replace", "path": "/deadlines/0/duration", "value": 2.5}])",
          "ny-foil: deadline R-202 has invalid duration"),
        P("null_kind", R"([{"op": "replace", "path": "/deadlines/0/kind", "value": null}])",
          "ny-foil: deadline R-202 has invalid kind null"),
        P("numeric_notes", R"([{"op": "replace", "path": "/deadlines/0/notes", "value": 1}])",
          "ny-foil: deadline R-202 notes must be a string"),
        P("missing_saturday_flag", R"([{"op": "remove", "path": "/calendar/saturdayShift"}])",
          "ny-foil: calendar requires sundayShift + saturdayShift booleans"),
        P("holidays_object", R"([{"op": "replace", "path": "/calendar/holidays", "value": {}}])",
          "ny-foil: calendar.holidays must be a non-empty array"),
        P("repeated_holiday_id", R"([{"op": "replace", "path": "/calendar/holidays/1/id", "value": "new-years-day"}])",
          "ny-foil: duplicate holiday id new-years-day"),
        P("rule_text", R"([{"op": "replace", "path": "/calendar/holidays/0/rule", "value": "Jan 1"}])",
          "ny-foil: holiday new-years-day has no rule object"),
        P("day_32", R"([{"op": "replace", "path": "/calendar/holidays/0/rule/day", "value": 32}])",
          "ny-foil: holiday new-years-day rule has invalid day"),
        P("capitalised_weekday", R"([{"op": "replace", "path": "/calendar/holidays/1/rule/weekday", "value": "Monday"}])",
          "ny-foil: holiday mlk-day rule has invalid weekday"),
        P("ordinal_5", R"([{"op": "replace", "path": "/calendar/holidays/1/rule/ordinal", "value": 5}])",
          "ny-foil: holiday mlk-day rule has invalid ordinal"),
        P("after_first_tuesday", R"([{"op": "replace", "path": "/calendar/holidays/12/rule/afterFirst", "value": "tuesday"}])",
          "ny-foil: holiday general-election-day rule has invalid afterFirst"),
        P("text_default_observed", R"([{"op": "replace", "path": "/calendar/holidays/5/defaultObserved", "value": "no"}])",
          "ny-foil: holiday flag-day defaultObserved must be boolean"),
        P("numeric_calendar_citation", R"([{"op": "replace", "path": "/calendar/citation", "value": 24}])",
          "ny-foil: calendar.citation must be a string"),
        P("exemption_null", R"([{"op": "replace", "path": "/exemptions", "value": [null]}])",
          "ny-foil: exemption entry is not an object"),
        P("exemption_without_paragraph", R"([{"op": "remove", "path": "/exemptions/0/paragraphRef"}])",
          "ny-foil: exemption 87-2-a-statutory requires label + citation + paragraphRef"),
        P("no_letter_pack", R"([{"op": "replace", "path": "/letterTemplatePack", "value": ""}])",
          "ny-foil: missing letterTemplatePack"),
        P("changelog_slashed_date", R"([{"op": "replace", "path": "/changelog/0/date", "value": "2026/06/11"}])",
          "ny-foil: changelog entry requires version + YYYY-MM-DD date + summary"),
        P("version_without_changelog", R"([{"op": "replace", "path": "/version", "value": "0.2.0"}])",
          "ny-foil: changelog has no entry for the pack's own version 0.2.0"),
        P("first_failure_in_field_order", R"([{"op": "replace", "path": "/jurisdiction", "value": ""},
          {"op": "replace", "path": "/deadlines", "value": []}, {"op": "replace", "path": "/changelog", "value": {}}])",
          "ny-foil: missing jurisdiction")),
    [](const auto& info) { return std::string(info.param.name); });
#undef P

// With no object there is no id to quote, so this error has neither a pack name nor the <unknown>
// placeholder.
TEST(ValidateStatutePack, RefusesWhatIsNoObject) {
  for (const char* value : {"[]", "null", "\"ny-foil\""}) {
    const auto pack = validateStatutePack(json::parse(value));
    ASSERT_FALSE(pack) << value;
    EXPECT_EQ(pack.error(), "statute pack is not an object");
  }
}

// Unknown fields are dropped without an error at each level patched here. The weekday is a known
// field but belongs to another rule form: the rule of holiday 0 is given by month and day, so the
// weekday must go as well. The optional effectiveFrom is the one addition that has to survive.
TEST(ValidateStatutePack, KeepsOnlyTheKnownFieldsAndARuleFormsOwn) {
  const auto out = validateStatutePack(broken(R"([
    {"op": "add", "path": "/extra", "value": true}, {"op": "add", "path": "/statute/extra", "value": true},
    {"op": "add", "path": "/deadlines/0/extra", "value": true},
    {"op": "add", "path": "/calendar/holidays/0/rule/weekday", "value": "monday"},
    {"op": "add", "path": "/exemptions/0/extra", "value": true}, {"op": "add", "path": "/changelog/0/extra", "value": true},
    {"op": "add", "path": "/effectiveFrom", "value": "2026-06-11"}])"));
  ASSERT_TRUE(out) << out.error();
  json want = nyFoilPack();
  want["effectiveFrom"] = "2026-06-11";
  EXPECT_EQ(*out, want);
}

TEST(PackVersions, CompareAsNumbersAndRefuseOtherForms) {
  const auto v = [](const char* text) { return parsePackVersion(json(text)).value(); };
  // Comparing as text would get this wrong, since "1" sorts before "9"; as numbers, 10 is greater
  // than 9. The 0.1.2 and 0.1.10 pair tests the same in the last part, and 1.0.0 against 0.99.99
  // shows that an earlier part outweighs later ones.
  EXPECT_EQ(comparePackVersions(v("0.10.0"), v("0.9.1")), 1);
  EXPECT_EQ(comparePackVersions(v("1.0.0"), v("0.99.99")), 1);
  EXPECT_EQ(comparePackVersions(v("0.1.2"), v("0.1.10")), -1);
  EXPECT_EQ(comparePackVersions(v("2.3.4"), v("2.3.4")), 0);
  // The last entry has the right shape, but its first part is too large for 32 bits, so it must be
  // refused rather than wrapped or cut off.
  for (const char* text : {"0.1", "0.1.0-beta", "v0.1.0", "01.0.0", "", "99999999999.0.0"}) {
    const auto parsed = parsePackVersion(json(text));
    ASSERT_FALSE(parsed) << text;
    // The text is quoted as JSON, so an empty version still shows up in the message, as a pair of
    // quotes.
    EXPECT_EQ(parsed.error(), "invalid statute-pack version: " + json(text).dump());
  }
}

}  // namespace
}  // namespace ledgrove::deadlines
