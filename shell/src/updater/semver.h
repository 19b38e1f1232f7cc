#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "updater/result.h"

namespace ledgrove::updater {

// A semantic version (major.minor.patch[-pre.release][+build]).
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release
  std::string build;                    // kept for display; never affects ordering

  std::string to_string() const;
};

// Strict parse: no leading "v", no leading zeros in numeric parts, no empty
// identifiers. Anything else is ErrorCode::bad_version.
Result<Version> parse_version(std::string_view text);

// Precedence order: build metadata is ignored, so two versions that differ
// only in build compare equal.
std::strong_ordering operator<=>(const Version& a, const Version& b);
bool operator==(const Version& a, const Version& b);

}  // namespace ledgrove::updater
