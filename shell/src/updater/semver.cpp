/*
 * Turns version text into a Version and ranks two versions by semantic version precedence. Parsing
 * works from the outside in: build metadata is cut off at the first plus sign, then the
 * pre-release part at the first hyphen, and what remains must be exactly three numbers. Comparison
 * relies on what parsing has enforced, above all that numeric identifiers carry no leading zeros.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace ledgrove::updater {
namespace {

bool is_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
  });
}

// Keeps empty parts, so the identifier checks see them: "a..b" gives "a", "" and "b", and an empty
// string gives one empty part. The views point into the caller's text.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return false;
  // A number too large for 64 bits makes from_chars report an error, so it is refused rather than
  // wrapped.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc{} && end == s.data() + s.size();
}

// Numeric identifiers rank below alphanumeric ones and compare by value.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  bool a_num = is_digits(a);
  bool b_num = is_digits(b);
  if (a_num && b_num) {
    // No leading zeros, so the longer number is the bigger one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // At equal length, text order is numeric order. Comparing digits as text also spares
    // pre-release numbers any size limit.
    return a.compare(b) <=> 0;
  }
  if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

Result<Version> parse_version(std::string_view text) {
  auto fail = [&] { return Error{ErrorCode::bad_version, "not a semantic version: \"" + std::string(text) + "\""}; };
  Version v;
  std::string_view rest = text;
  // Build metadata must go first because it may contain hyphens: in "1.2.3+a-b" the hyphen does
  // not start a pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    for (auto id : split(build, '.'))
      if (!is_identifier(id)) return fail();
    v.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto id : split(rest.substr(dash + 1), '.')) {
      if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id.front() == '0')) return fail();
      v.prerelease.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !parse_number(core[0], v.major) || !parse_number(core[1], v.minor) || !parse_number(core[2], v.patch))
    return fail();
  return v;
}

std::string Version::to_string() const {
  std::string s = std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) s += (i == 0 ? '-' : '.') + prerelease[i];
  if (!build.empty()) s += '+' + build;
  return s;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks any of its pre-releases.
  if (a.prerelease.empty() != b.prerelease.empty())
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
  for (std::size_t i = 0; i < n; ++i)
    if (auto c = compare_identifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
  // When all shared identifiers are equal, the longer list ranks higher: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

}  // namespace ledgrove::updater
