/*
 * Checks whether the two branding colours stay readable in the places the portal uses them. Each
 * colour is taken from the branding or its default, paired with the text or background it meets,
 * and measured by luminance; pairs below their required ratio are returned as failures. The table
 * of checks and the list of pairs are separate arrays joined by index, so they must keep the same
 * order.
 */
#include "domain/brand_contrast.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <regex>

#include "core/util.h"

namespace ledgrove::svc {

namespace {

using Rgb = std::array<int, 3>;

constexpr const char* kDefaultBrand = "#1d3a5f";
constexpr const char* kDefaultAccent = "#9a7b2d";
constexpr const char* kPaper = "#f7f3ec";
constexpr const char* kMastheadText = "#fffdf8";
constexpr const char* kWhite = "#ffffff";
constexpr double kScrimBrandWeight = 0.72;

// Accepts exactly six hex digits after trimming and splits the number by bytes: "#1d3a5f" becomes
// 29, 58, 95.
std::optional<Rgb> readColor(std::string_view color) {
  static const std::regex six("^#([0-9a-fA-F]{6})$");
  const std::string t = trim(color);
  if (!std::regex_match(t, six)) return std::nullopt;
  const long n = std::strtol(t.c_str() + 1, nullptr, 16);
  return Rgb{int((n >> 16) & 0xff), int((n >> 8) & 0xff), int(n & 0xff)};
}

std::string writeColor(const Rgb& rgb) {
  // Eight bytes hold "#", six digits and the terminator, which is enough as long as each channel
  // is 0 to 255.
  char out[8];
  std::snprintf(out, sizeof out, "#%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
  return out;
}

double luminance(const Rgb& rgb) {
  auto linear = [](int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so black gives 0 and white gives 1.
  return 0.2126 * linear(rgb[0]) + 0.7152 * linear(rgb[1]) + 0.0722 * linear(rgb[2]);
}

// A colour typed in the three-digit form is checked as the six-digit colour it is stored as.
std::string checkedColor(const nlohmann::json& branding, const char* key, const char* fallback) {
  const auto it = branding.is_object() ? branding.find(key) : branding.end();
  if (!branding.is_object() || it == branding.end() || !it->is_string()) return fallback;
  const std::string t = trim(it->get<std::string>());
  if (t.empty()) return fallback;
  static const std::regex three("^#([0-9a-fA-F])([0-9a-fA-F])([0-9a-fA-F])$");
  std::smatch m;
  if (std::regex_match(t, m, three))
    return lowerAscii("#" + m[1].str() + m[1].str() + m[2].str() + m[2].str() + m[3].str() + m[3].str());
  // Text in no known form is passed on unchanged. It then reads as ratio 1, so an unreadable
  // colour fails each check it takes part in instead of passing as the default.
  return t;
}

struct Check {
  const char* id;
  double required;
  const char* message;
};

// Entry i belongs to pairs[i] in checkBrandContrast; a check added, removed or moved here needs
// the same change there.
const Check kChecks[] = {
    {"brand-button-text", 4.5,
     "Brand color is too light for white button text — the Submit button label would fail WCAG AA (needs 4.5:1)."},
    {"brand-on-paper", 3,
     "Brand color is too light against the page — headings and links in the brand color would fail WCAG AA (needs 3:1)."},
    {"accent-on-paper", 3,
     "Accent color is too light against the page — the section labels and required-field marker would fail WCAG AA (needs 3:1)."},
    {"brand-masthead-text", 4.5,
     "Brand color is too light for the header banner — the light masthead text on the brand band would fail WCAG AA (needs "
     "4.5:1)."},
    {"brand-scrim-text", 4.5,
     "Brand color is too light for the header overlay — the light masthead text on the brand-tinted hero scrim would fail WCAG "
     "AA (needs 4.5:1)."},
};

}  // namespace

double contrastRatio(std::string_view a, std::string_view b) {
  const auto first = readColor(a), second = readColor(b);
  if (!first || !second) return 1;
  const double la = luminance(*first), lb = luminance(*second);
  // Putting the lighter colour on top makes the order of arguments irrelevant; white and black
  // give 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::string mixColor(std::string_view a, double weight, std::string_view b) {
  const auto first = readColor(a), second = readColor(b);
  if (!first || !second) return std::string(b);
  // clamp would let NaN through, and converting that to int is undefined, so NaN counts as weight
  // 0.
  const double w = std::isnan(weight) ? 0 : std::clamp(weight, 0.0, 1.0);
  Rgb out{};
  // rounded as the page rounds (halves upward)
  for (std::size_t i = 0; i < 3; ++i) out[i] = int(std::floor((*first)[i] * w + (*second)[i] * (1 - w) + 0.5));
  return writeColor(out);
}

std::vector<BrandContrastFailure> checkBrandContrast(const nlohmann::json& branding) {
  const std::string brand = checkedColor(branding, "brandColor", kDefaultBrand);
  const std::string accent = checkedColor(branding, "accentColor", kDefaultAccent);
  // The last pair needs the mixed colour: the default brand at 0.72 over white has red 29 × 0.72 +
  // 255 × 0.28 = 92.28, so 92, and the whole is #5c718c.
  const std::pair<std::string, std::string> pairs[] = {{kWhite, brand},
                                                       {brand, kPaper},
                                                       {accent, kPaper},
                                                       {kMastheadText, brand},
                                                       {kMastheadText, mixColor(brand, kScrimBrandWeight, kWhite)}};
  std::vector<BrandContrastFailure> failures;
  for (std::size_t i = 0; i < std::size(kChecks); ++i) {
    const double ratio = contrastRatio(pairs[i].first, pairs[i].second);
    // The unrounded ratio is compared: 4.499 fails a required 4.5, and exactly 4.5 passes.
    if (ratio < kChecks[i].required) failures.push_back({kChecks[i].id, kChecks[i].message, ratio, kChecks[i].required});
  }
  return failures;
}

}  // namespace ledgrove::svc
