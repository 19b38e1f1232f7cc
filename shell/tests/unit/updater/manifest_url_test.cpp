/*
 * Checks how an updater endpoint template becomes the address of a release manifest.
 * build_manifest_url replaces placeholders with values from the settings and the chosen ring. The
 * ring names used there must also survive parse_ring, and the last test runs the product's own
 * settings through the same function.
 */
#include <gtest/gtest.h>

#include "updater/updater.h"

namespace ledgrove::updater {
namespace {

struct UrlCase {
  const char* endpoint;
  Ring ring;
  const char* expected;
};

// Each value differs from the others, so a mix-up of two placeholders would show. Both delimiters
// must be written the same way, plain or percent-encoded, and anything else stays as it is. In
// "{{{target}}}" the outer braces remain and the inner pair is replaced, giving "{linux}". The
// last two inputs break off inside a placeholder and come back unchanged.
TEST(ManifestUrl, SubstitutesKnownPlaceholders) {
  UpdaterSettings s;
  s.app_version = "1.4.0-beta.2";
  s.target = "linux";
  s.arch = "x86_64";
  s.bundle_type = "portable";

  const UrlCase cases[] = {
      {"https://u.test/desktop/{{ring}}/latest.json", Ring::early, "https://u.test/desktop/early/latest.json"},
      {"https://u.test/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}", Ring::stable,
       "https://u.test/linux/x86_64/1.4.0-beta.2?kind=portable"},
      // Percent-encoded, with hex digits in either case.
      {"https://u.test/%7B%7Btarget%7D%7D-%7b%7barch%7d%7d/%7b%7Bring%7D%7d", Ring::internal,
       "https://u.test/linux-x86_64/internal"},
      {"https://u.test/{{arch}}{{arch}}%7B%7Barch%7D%7D", Ring::stable, "https://u.test/x86_64x86_64x86_64"},
      // Left alone: unknown names, wrong case of a name, unbalanced or mixed delimiters.
      {"https://u.test/{{channel}}/%7B%7Bchannel%7D%7D", Ring::early, "https://u.test/{{channel}}/%7B%7Bchannel%7D%7D"},
      {"https://u.test/{{TARGET}}", Ring::stable, "https://u.test/{{TARGET}}"},
      {"https://u.test/{{target}/{target}}/{{target%7D%7D", Ring::stable, "https://u.test/{{target}/{target}}/{{target%7D%7D"},
      {"https://u.test/{{{target}}}", Ring::stable, "https://u.test/{linux}"},
      {"{{target", Ring::stable, "{{target"},
      {"%7B%7", Ring::stable, "%7B%7"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_manifest_url(c.endpoint, s, c.ring), c.expected) << c.endpoint;
}

// A bare path works too, as the template doesn't have to be a complete address.
TEST(ManifestUrl, RingDefaultsToStable) {
  UpdaterSettings s;
  EXPECT_EQ(build_manifest_url("/desktop/{{ring}}/latest.json", s), "/desktop/stable/latest.json");
}

// Names are matched exactly: "Stable" with a capital is no ring, and an unknown name gives no
// value instead of falling back to stable.
TEST(ManifestUrl, RingNamesRoundTrip) {
  for (Ring r : {Ring::internal, Ring::early, Ring::stable}) EXPECT_EQ(parse_ring(to_string(r)), r);
  EXPECT_EQ(parse_ring("beta"), std::nullopt);
  EXPECT_EQ(parse_ring("Stable"), std::nullopt);
}

TEST(ProductSettings, PointAtTheRingManifestAndTrustNoKey) {
  UpdaterSettings s = product_updater_settings(context::kShellConfig);
  // Stops the test on a wrong count, since the next step reads the first endpoint.
  ASSERT_EQ(s.endpoints.size(), 1u);
  std::string url = build_manifest_url(s.endpoints[0], s, Ring::early);
  EXPECT_TRUE(url.starts_with("https://")) << url;
  EXPECT_TRUE(url.ends_with("/desktop/early/latest.json")) << url;
  EXPECT_TRUE(s.pubkey.empty());
  EXPECT_EQ(s.install_mode, InstallMode::passive);
  EXPECT_EQ(s.app_version, "0.0.0");
  EXPECT_FALSE(s.ca_file_override.has_value());
}

}  // namespace
}  // namespace ledgrove::updater
