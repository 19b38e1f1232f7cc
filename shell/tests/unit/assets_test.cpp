/*
 * Checks how a request address becomes a response from an asset table: path cleaning, entry
 * lookup, decompression, content type and status. The path tests go through servedKey, which folds
 * both outcomes of resolveAssetPath into one string, so a plain table of paths and keys can cover
 * them. The ServeAsset tests run the whole chain, first on the shared fixture table and then on
 * one whose lookup finds nothing.
 */
#include <gtest/gtest.h>

#include "assets.h"

namespace ledgrove::context {
// The extern is needed because a const at namespace scope would otherwise have internal linkage
// and be defined right here.
extern const AssetTable kFixtureAssets;
}

namespace ledgrove::shell {
namespace {

const context::AssetTable& table() { return context::kFixtureAssets; }

// Gives the key of the entry a path resolves to, or the message after "error: " when nothing
// resolves. The expected keys start with a slash, so a failure can't pass for one of them.
std::string servedKey(std::string_view path) {
  auto resolved = resolveAssetPath(table(), path);
  if (auto* asset = std::get_if<ResolvedAsset>(&resolved)) return asset->key;
  return "error: " + std::get<AssetError>(resolved).message;
}

// Compares addresses, not contents, so two entries sharing a key would fail for one of them. The
// near misses show that find is exact: dropping a trailing slash and falling back to the index are
// the work of resolveAssetPath.
TEST(AssetTable, EveryEntryIsFoundByItsOwnKeyAndNothingElse) {
  for (const auto& entry : table().entries) EXPECT_EQ(table().find(entry.key), &entry) << entry.key;
  EXPECT_EQ(table().find("/index.htm"), nullptr);
  EXPECT_EQ(table().find("/index.html/"), nullptr);
  EXPECT_EQ(table().find(""), nullptr);
}

// A path may match after decoding and cleaning, with .html added, or as a directory holding
// index.html; anything else gets "/index.html". "/assets/../about.html" ends there too although
// "/about.html" exists, which proves that ".." isn't followed.
TEST(ResolveAssetPath, PathsAndFallbacks) {
  struct Case {
    std::string_view path;
    std::string_view key;
  };
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/requests/42", "/index.html"},
      {"/p/some-town/status", "/index.html"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/assets%2Findex-D1F523jo.js", "/assets/index-D1F523jo.js"},
      {"/assets\\core-0_kFspMt.js", "/assets/core-0_kFspMt.js"},
      {"//assets/./core-0_kFspMt.js", "/assets/core-0_kFspMt.js"},
      {"/assets/../index.html", "/index.html"},  // by the last fallback, never by climbing
      {"/assets/../about.html", "/index.html"},
      {"/assets/missing-abc.js", "/index.html"},
      {"/%C3%28", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(servedKey(c.path), c.key) << "path: " << c.path;
}

TEST(ResolveAssetPath, DecompressesTheEntry) {
  auto resolved = resolveAssetPath(table(), "/assets/index-DJVWpBQz.css");
  ASSERT_TRUE(std::holds_alternative<ResolvedAsset>(resolved));
  EXPECT_EQ(std::get<ResolvedAsset>(resolved).bytes, "body { color: navy; }\n");
}

// Bytes that can't be part of a well-formed sequence are replaced one by one: %ED%A0%80 gives
// three replacement characters and %C0%AF two. In %C3%28 just the lead byte is lost, and 0x28
// survives as "(".
TEST(PercentDecode, InvalidUtf8BecomesReplacementCharacter) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"a%20b", "a b"},
      {"%e2%82%ac", "\xE2\x82\xAC"},
      {"%C3%28", "\xEF\xBF\xBD("},                            // broken two-byte sequence
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate half
      {"%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong "/"
      {"%zz%4", "%zz%4"},                                     // not escapes: kept as written
      {"%", "%"},
  };
  for (const auto& c : cases) EXPECT_EQ(percentDecodeUtf8(c.in), c.out) << c.in;
}

TEST(Utf8, WellFormedOnly) {
  for (const std::string ok : {"", "Scan 001.pdf", "caf\xC3\xA9.pdf", "\xF0\x9F\x93\x84 scan"})
    EXPECT_TRUE(isValidUtf8(ok)) << ok;
  // Latin-1, a cut sequence, an overlong slash, a surrogate
  for (const std::string bad : {"scan-\xFF\xFE.pdf", "caf\xC3", "\xC0\xAF", "\xED\xA0\x80"})
    EXPECT_FALSE(isValidUtf8(bad)) << bad;
}

// HTML is recognised after leading spaces and in either case, even under /x.js, but the tag name
// must end there, so "<htmlish>" falls through to the extension. An unknown or absent extension
// gives text/html. The wOF2 sample passes its length because a view made from the bare literal
// would stop at the first NUL.
TEST(ContentType, BytesFirstThenExtension) {
  const struct {
    std::string_view bytes, path, type;
  } cases[] = {
      {"<!doctype html><p>", "/requests/42", "text/html"},
      {"  <HTML lang=en>", "/x.js", "text/html"},
      {"<htmlish>", "/x.js", "text/javascript"},
      {"export {}", "/a.mjs", "text/javascript"},
      {"body{}", "/a.css", "text/css"},
      {"{}", "/a.json", "application/json"},
      {"<html></html>", "/logo.svg", "image/svg+xml"},  // svg defers to the extension
      {"plain", "/notes.txt", "text/plain"},
      {"plain", "/noext", "text/html"},
      {"plain", "/file.unknown", "text/html"},
      {"\x89PNG\r\n\x1a\nrest", "/pic.bin", "image/png"},
      {std::string_view("wOF2\0\0", 6), "/f.woff2", "font/woff2"},
      {"%PDF-1.7", "/doc", "application/pdf"},
      {"a,b", "/A.CSV", "text/csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(contentTypeFor(c.bytes, c.path), c.type) << c.path;
}

// Query and fragment are dropped before the lookup. The missing script still answers 200 with the
// index page, so the status alone doesn't tell a hit from a fallback.
TEST(ServeAsset, RequestAddressToResponse) {
  const std::string origin = "ledgrove://localhost";
  const struct {
    std::string_view address;
    std::string_view type;
    std::string_view bodyStart;
  } cases[] = {
      {"ledgrove://localhost", "text/html", "<!doctype html>"},
      {"ledgrove://localhost/", "text/html", "<!doctype html>"},
      {"ledgrove://localhost/requests/42?tab=files#fees", "text/html", "<!doctype html>"},
      {"ledgrove://localhost/assets/index-DJVWpBQz.css?v=2#top", "text/css", "body"},
      {"ledgrove://localhost/assets/missing.js", "text/html", "<!doctype html>"},
      {"ledgrove://localhost/assets/inter.woff2", "font/woff2", "wOF2"},
      {"ledgrove://localhost/assets/tricky.svg", "image/svg+xml", "<html>"},
  };
  for (const auto& c : cases) {
    const AssetResponse r = serveAsset(table(), c.address, origin);
    EXPECT_EQ(r.status, 200) << c.address;
    EXPECT_EQ(r.contentType, c.type) << c.address;
    EXPECT_EQ(r.accessControlAllowOrigin, origin);
    EXPECT_EQ(r.body.substr(0, c.bodyStart.size()), c.bodyStart) << c.address;
  }
}

// Here even the index fallback finds nothing. The error response still carries the allowed origin,
// and its body names the requested path.
TEST(ServeAsset, NoEntryAtAllIsAPlainText500) {
  static const context::AssetTable empty{[](std::string_view) -> const context::AssetEntry* { return nullptr; }, {}};
  const AssetResponse r = serveAsset(empty, "ledgrove://localhost/x", "ledgrove://localhost");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.contentType, "text/plain");
  EXPECT_EQ(r.accessControlAllowOrigin, "ledgrove://localhost");
  EXPECT_NE(r.body.find("/x"), std::string::npos);
}

}  // namespace
}  // namespace ledgrove::shell
