/*
 * Checks how version strings are parsed, ordered and rejected. The ordering and field tests go
 * through v(), which turns a text into a Version to compare, while the rejection test calls
 * parse_version directly because it needs the error. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "updater/semver.h"

namespace ledgrove::updater {

// Readable failure messages; found by argument-dependent lookup.
void PrintTo(const Version& version, std::ostream* os) { *os << version.to_string(); }

namespace {

// A failed parse is recorded without ending the test, and a default Version is returned so that
// value() is not called on a failed result.
Version v(const std::string& text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? parsed.value() : Version{};
}

// Each entry ranks strictly below the next; every pair is checked both ways.
TEST(Semver, PrecedenceChain) {
  // Numeric parts compare by value: 0.9.0 ranks below 0.10.0 and beta.2 below beta.11, where text
  // order would say the opposite. The last major is 2^64 - 1.
  const std::vector<std::string> ascending = {
      "0.0.0",
      "0.0.1",
      "0.1.0",
      "0.9.0",
      "0.10.0",
      "1.0.0-0",
      "1.0.0-2",
      "1.0.0-10",
      "1.0.0-alpha",
      "1.0.0-alpha.1",
      "1.0.0-alpha.beta",
      "1.0.0-beta",
      "1.0.0-beta.2",
      "1.0.0-beta.11",
      "1.0.0-rc.1",
      "1.0.0",
      "1.0.1-alpha",
      "1.0.1",
      "1.2.0",
      "2.0.0",
      "18446744073709551615.0.0",
  };
  for (std::size_t i = 0; i < ascending.size(); ++i)
    for (std::size_t j = i + 1; j < ascending.size(); ++j) {
      EXPECT_LT(v(ascending[i]), v(ascending[j])) << ascending[i] << " < " << ascending[j];
      EXPECT_GT(v(ascending[j]), v(ascending[i])) << ascending[j] << " > " << ascending[i];
    }
}

TEST(Semver, BuildMetadataDoesNotAffectPrecedence) {
  EXPECT_EQ(v("1.2.3+build.1"), v("1.2.3+build.2"));
  EXPECT_EQ(v("1.2.3"), v("1.2.3+001"));
  EXPECT_EQ(v("1.2.3-rc.1+x"), v("1.2.3-rc.1"));
  // The pre-release decides here, although zzz would sort after aaa if build text counted.
  EXPECT_LT(v("1.2.3-rc.1+zzz"), v("1.2.3+aaa"));
}

TEST(Semver, ParsesAllParts) {
  // Only the first hyphen opens the pre-release; later ones belong to identifiers. 0a may start
  // with a zero because it is not purely numeric, and the build text stays in one piece.
  Version parsed = v("10.20.30-alpha-1.0a.7+build-5.001");
  EXPECT_EQ(parsed.major, 10u);
  EXPECT_EQ(parsed.minor, 20u);
  EXPECT_EQ(parsed.patch, 30u);
  EXPECT_EQ(parsed.prerelease, (std::vector<std::string>{"alpha-1", "0a", "7"}));
  EXPECT_EQ(parsed.build, "build-5.001");
}

TEST(Semver, RejectsMalformed) {
  // The last entry is 2^64, one above the largest major accepted in the chain above.
  for (const char* text :
       {"",         "1",          "1.2",      "1.2.3.4",   "v1.2.3",     " 1.2.3",    "1.2.3 ",   "01.2.3",
        "1.02.3",   "1.2.03",     "-1.2.3",   "1.-2.3",    "1..3",       "a.b.c",     "1.2.3-",   "1.2.3+",
        "1.2.3-01", "1.2.3-a..b", "1.2.3-a.", "1.2.3-a_b", "1.2.3+a..b", "1.2.3+b+c", "1.2.3-+b", "18446744073709551616.0.0"}) {
    auto parsed = parse_version(text);
    ASSERT_FALSE(parsed.ok()) << '"' << text << '"';
    EXPECT_EQ(parsed.error().code, ErrorCode::bad_version);
  }
}

}  // namespace
}  // namespace ledgrove::updater
