// The input rules the service shares with the pages: the portal palette's contrast checks
// and the intake patterns refused for a nested repeat, both over vectors the page's unit
// tests read too.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "core/error.h"
#include "domain/brand_contrast.h"
#include "domain/intake_fields.h"
#include "ops/call.h"

namespace {

using nlohmann::json;
namespace svc = ledgrove::svc;

// Returns the parsed document by value, so the caller must keep it alive while looking into it. A
// file that can't be opened leaves the text empty, and json::parse throws on empty input, so a
// missing vector file fails the test instead of running it over nothing.
json vectors(const std::string& file) {
  std::ifstream in(std::string(LEDGROVE_INPUT_VECTORS) + "/" + file);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

TEST(InputRules, ContrastChecksGiveThePagesAnswerForEveryPalette) {
  const json palettes = vectors("branding/contrast.json")["palettes"];
  // Stops here if the list is short, since the loop below would pass without checking anything on
  // an empty one.
  ASSERT_GT(palettes.size(), 5u);
  for (const json& p : palettes) {
    const std::string name = p["name"];
    std::vector<std::string> ids;
    for (const auto& f : svc::checkBrandContrast(p["branding"])) {
      ids.push_back(f.id);
      // Strictly below: a palette that measures exactly the required ratio must not be reported.
      EXPECT_LT(f.ratio, f.required) << name;
    }
    // Compares whole vectors, so the order of the ids counts as well, and a palette that passes
    // every check expects an empty list.
    EXPECT_EQ(ids, p["failures"].get<std::vector<std::string>>()) << name;
  }
  // the measured figures, for a palette away from every edge and for one at the 3:1 line
  EXPECT_EQ(svc::mixColor("#1d3a5f", 0.72, "#ffffff"), "#5c718c");
  EXPECT_NEAR(svc::contrastRatio("#fffdf8", "#5c718c"), 4.92, 0.005);
  EXPECT_NEAR(svc::contrastRatio("#8d8d8d", "#f7f3ec"), 3.0, 0.005);
  // A colour name is not read as a colour. It gives 1, the lowest ratio there is, rather than an
  // error.
  EXPECT_EQ(svc::contrastRatio("red", "#ffffff"), 1);
}

TEST(InputRules, ContrastMeasuresMatchTheSharedFigures) {
  // the file's document is held here: a loop over a part of a temporary would outlive it
  const json contrast = vectors("branding/contrast.json");
  for (const json& p : contrast["palettes"]) {
    const std::string name = p["name"];
    const json& b = p["branding"];
    // the colours as the checks read them: blanks take the defaults, #abc is #aabbcc
    auto colour = [&](const char* key, const char* fallback) {
      std::string c = b.value(key, std::string());
      // On an all-blank value find_first_not_of gives npos, so erase clears the whole string and
      // the fallback below applies.
      c.erase(0, c.find_first_not_of(' '));
      if (c.empty()) return std::string(fallback);
      if (c.size() == 4 && c[0] == '#') c = {'#', c[1], c[1], c[2], c[2], c[3], c[3]};
      // The cast to unsigned char is needed because tolower is undefined for negative char values.
      for (char& ch : c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return c;
    };
    const std::string brand = colour("brandColor", "#1d3a5f"), accent = colour("accentColor", "#9a7b2d");
    // The weight is the brand's share, per channel. For #1d3a5f the blue is 95 * 0.72 + 255 * 0.28
    // = 139.8, which rounds to 140, so the result ends in 8c.
    EXPECT_EQ(svc::mixColor(brand, 0.72, "#ffffff"), p["scrim"]) << name;
    // The order must match the file's "ratios" array, which is compared by index. The last entry
    // measures against the file's own scrim, not the mix computed above.
    const double measured[] = {svc::contrastRatio("#ffffff", brand), svc::contrastRatio(brand, "#f7f3ec"),
                               svc::contrastRatio(accent, "#f7f3ec"), svc::contrastRatio("#fffdf8", brand),
                               svc::contrastRatio("#fffdf8", p["scrim"].get<std::string>())};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(measured[i], p["ratios"][i].get<double>(), 0.005) << name << " check " << i;
  }
}

// Compares the flag both ways, so a harmless pattern that gets refused fails just as a missed
// nested repeat does.
TEST(InputRules, NestedRepeatsAreFoundAsThePageFindsThem) {
  const json patterns = vectors("intake/patterns.json");
  for (const json& v : patterns["patterns"])
    EXPECT_EQ(svc::hasNestedRepeat(v["pattern"].get<std::string>()), v["nested"].get<bool>()) << v["pattern"];
}

TEST(InputRules, AnswersAreCheckedAsTheFormsCheckThem) {
  // The reader takes JSON text, hence the dump(). Of the seven entries only agree, name, zip and
  // code matter below, sorted by "order" and not by position. The disabled field is required too,
  // so it would show up among the missing labels if it were not skipped.
  const auto fields = svc::readIntakeFields(json{
      {"v", 1},
      {"fields",
       {{{"key", "zip"}, {"label", "ZIP"}, {"type", "text"}, {"pattern", "^\\d{5}$"}, {"patternError", "Bad ZIP"}, {"order", 2}},
        {{"key", "name"}, {"label", "Name"}, {"type", "text"}, {"required", true}, {"order", 1}},
        {{"key", "agree"}, {"label", "Agree"}, {"type", "checkbox"}, {"required", true}, {"order", 0}},
        {{"key", "code"}, {"label", "Code"}, {"type", "text"}, {"pattern", "^[a-z]+$"}, {"order", 3}},
        {{"key", "name"}, {"label", "Second name"}, {"type", "text"}, {"required", true}},
        {{"key", "radio"}, {"label", "Radio"}, {"type", "radio"}, {"required", true}},
        {{"key", "hidden"}, {"label", "Hidden"}, {"type", "text"}, {"required", true}, {"enabled", false}}}}}
                                                .dump());
  // Both strings empty means the answers are accepted. Answers are matched untrimmed: " 12345"
  // fails ^\d{5}$ because of its leading space. A field without a patternError gets its label plus
  // a stock ending, as Code does.
  const struct {
    const char* name;
    json answers;
    std::string missing, format;
  } cases[] = {
      // in display order; the repeated key and the unknown type were never read
      {"nothing", json::object(), "Agree, Name", ""},
      {"missing wins over format", {{"agree", true}, {"zip", "1"}}, "Name", ""},
      {"formats joined by a space",
       {{"agree", true}, {"name", "Ana"}, {"zip", " 12345"}, {"code", "X"}},
       "",
       "Bad ZIP Code is not in the expected format"},
      {"pattern found anywhere unless anchored",
       {{"agree", true}, {"name", "Ana"}, {"code", "x1"}},
       "",
       "Code is not in the expected format"},
      {"non-ASCII letters count as one character each",
       {{"agree", true}, {"name", "Zoë"}, {"zip", "12345"}, {"code", "abc"}},
       "",
       ""},
  };
  for (const auto& c : cases) {
    const auto problem = svc::intakeAnswerProblem(fields, c.answers);
    // No problem at all reads as two empty strings, so accepted and refused cases share the same
    // checks.
    EXPECT_EQ(problem ? problem->missing : "", c.missing) << c.name;
    EXPECT_EQ(problem ? problem->format : "", c.format) << c.name;
  }
}

// Every handler reads a calendar date through the same two readers, with one refusal.
TEST(InputRules, DatesAreReadAndRefusedOneWay) {
  // "absent" is used as a key below but is left out here on purpose, to set a missing key beside
  // an explicit null.
  const json args = {{"day", "2024-02-29"},        {"padded", " 2026-03-01 "},        {"blank", "  "},     {"none", nullptr},
                     {"impossible", "2025-02-29"}, {"stamp", "2026-03-01T00:00:00Z"}, {"number", 20260301}};
  const svc::Args a(args);
  struct Case {
    const char* key;
    bool blankIsAbsent;
    // nullptr means optionalDate refuses the value, while "" means it reads it as not given.
    const char* date;    // what optionalDate reads
    bool refusedAsDate;  // whether date() refuses it
  };
  // "blank" appears twice: with blankIsAbsent it reads as "", without it the same value is
  // refused. "padded" is trimmed by optionalDate but refused by date(). 2024 is a leap year and
  // 2025 is not, which separates "day" from "impossible".
  const Case cases[] = {
      {"day", false, "2024-02-29", false},  {"absent", false, "", true},     {"none", false, "", true},
      {"padded", true, "2026-03-01", true}, {"blank", true, "", true},       {"impossible", true, nullptr, true},
      {"stamp", false, nullptr, true},      {"number", true, nullptr, true}, {"blank", false, nullptr, true},
  };
  // Gives the refusal's message, or "" when the read succeeds. Only ServiceError is caught, so any
  // other exception still fails the test.
  auto refusal = [](const std::function<void()>& read) -> std::string {
    try {
      read();
    } catch (const svc::ServiceError& e) {
      return e.what();
    }
    return "";
  };
  for (const auto& c : cases) {
    const std::string wording = std::string(c.key) + " must be a real date (YYYY-MM-DD)";
    // date() has no notion of an absent value: a missing key or a null gets the same wording as a
    // malformed date.
    EXPECT_EQ(refusal([&] { a.date(c.key); }), c.refusedAsDate ? wording : "") << c.key;
    // The null test must come first, as comparing a string with a null char pointer is undefined.
    if (c.date)
      EXPECT_EQ(a.optionalDate(c.key, c.blankIsAbsent), c.date) << c.key;
    else
      EXPECT_EQ(refusal([&] { a.optionalDate(c.key, c.blankIsAbsent); }), wording) << c.key;
  }
}

}  // namespace
