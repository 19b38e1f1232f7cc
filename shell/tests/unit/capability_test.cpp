/*
 * Pins down what the main window may do and how the shell presents itself. The capability tests
 * read one shared constant twice: first as data, counting granted and refused commands per group,
 * then through checkCommand and openerScopeAllows, which decide single requests. The remaining
 * tests cover the glob matcher, the window and updater settings, and the pixels of the drawn icon.
 * A changed grant, setting or colour has to be changed here as well.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>

#include "capability_check.h"
#include "config.h"
#include "icon.h"

namespace ledgrove::shell {
namespace {

const auto& cap = context::kMainWindowCapability;
constexpr std::string_view kOrigin = "ledgrove://localhost";

// The counts make any widening or narrowing of the grants show up as a failure, even for a command
// that the cases further down don't name.
TEST(Capability, GrantsTheCommandGroupsOfTheMainWindow) {
  const std::map<std::string_view, size_t> expected{
      {"app", 8},     {"event", 4},   {"image", 5},  {"menu", 22},         {"path", 8},   {"resources", 1}, {"tray", 12},
      {"webview", 4}, {"window", 28}, {"dialog", 3}, {"notification", 16}, {"opener", 2}, {"updater", 4}};
  std::map<std::string_view, size_t> actual;
  for (const auto& g : cap.groups) actual[g.name] = g.granted.size();
  EXPECT_EQ(actual, expected);
  // The map keeps one count per name, so a second group with the same name would overwrite the
  // first unnoticed. Summing over the list itself catches that: the thirteen expected counts add
  // up to 117.
  const size_t total = std::accumulate(cap.groups.begin(), cap.groups.end(), size_t{0},
                                       [](size_t n, const auto& g) { return n + g.granted.size(); });
  EXPECT_EQ(total, 117u);
  for (const auto& g : cap.groups) {
    // Groups not named here must have an empty list of refused commands.
    const size_t denied = g.name == "window" ? 50 : g.name == "webview" ? 14 : g.name == "app" ? 7 : g.name == "opener" ? 1 : 0;
    EXPECT_EQ(g.notGranted.size(), denied) << g.name;
  }
}

TEST(Capability, CommandCheck) {
  const struct {
    std::string_view command, window, origin;
    bool allowed;
  } cases[] = {
      {"event:listen", "main", kOrigin, true},
      {"event:unlisten", "main", kOrigin, true},
      {"dialog:open", "main", kOrigin, true},
      {"dialog:message", "main", kOrigin, true},
      {"opener:open_url", "main", kOrigin, true},
      {"window:inner_size", "main", kOrigin, true},
      {"window:close", "main", kOrigin, false},
      {"window:set_size", "main", kOrigin, false},
      {"window:set_title", "main", kOrigin, false},
      {"webview:create_webview_window", "main", kOrigin, false},
      {"opener:open_path", "main", kOrigin, false},
      {"app:app_hide", "main", kOrigin, false},
      {"shell:anything", "main", kOrigin, false},
      {"event:listen", "other", kOrigin, false},
      {"event:listen", "main", "https://example.org", false},
      {"event:listen", "main", "ledgrove://localhost.evil", false},
      {"eventlisten", "main", kOrigin, false},
  };
  for (const auto& c : cases) {
    const auto refusal = checkCommand(cap, kOrigin, {c.command, c.window, c.origin});
    EXPECT_EQ(!refusal.has_value(), c.allowed) << c.command << " " << c.window << " " << c.origin;
    // A present value means refusal and holds its reason, which must name the command; an empty
    // one means the command is allowed.
    if (refusal) {
      EXPECT_NE(refusal->find(std::string(c.command)), std::string::npos) << *refusal;
    }
  }
}

// The shell's own commands are recognised by exact name, not by their shared "shell_" prefix:
// "shell_exec" is turned down.
TEST(Capability, ShellCommandsAreItsOwn) {
  for (auto name : {"shell_notify", "shell_set_tray", "shell_show_glance", "shell_set_watched_folder",
                    "shell_clear_watched_folder", "shell_watched_folder", "shell_read_watched_file", "shell_watched_file_size"}) {
    EXPECT_TRUE(isShellCommand(name)) << name;
  }
  EXPECT_FALSE(isShellCommand("shell_exec"));
  EXPECT_FALSE(isShellCommand("event:listen"));
}

// The scheme matches in either case, and a bare "https:" or "webcal:" isn't enough. A line break
// inside an otherwise fitting address also refuses it.
TEST(Capability, OpenerScope) {
  const struct {
    std::string_view address;
    bool allowed;
  } cases[] = {
      {"https://example.org/a?b#c", true},
      {"http://example.org", true},
      {"HTTPS://example.org", true},
      {"mailto:clerk@town.gov", true},
      {"tel:+15555550100", true},
      {"webcal://town.gov/feed.ics", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:", false},
      {"https://a\nb", false},
      {"ftp://x", false},
      {"no-scheme", false},
      {"webcal:", false},
  };
  for (const auto& c : cases) EXPECT_EQ(openerScopeAllows(cap, c.address), c.allowed) << c.address;
}

TEST(Glob, Matching) {
  EXPECT_TRUE(globMatch("main", "main"));
  EXPECT_FALSE(globMatch("main", "main2"));
  EXPECT_TRUE(globMatch("*", ""));
  EXPECT_TRUE(globMatch("a*b*c", "aXXbYYc"));
  EXPECT_FALSE(globMatch("a*b*c", "aXXbYY"));
  EXPECT_TRUE(globMatch("https://*", "https://"));
}

TEST(ShellConfig, TheOneWindowAndTheUpdater) {
  const auto& c = context::kShellConfig;
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Ledgrove");
  EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280, 800));
  EXPECT_EQ(std::pair(w.minWidth, w.minHeight), std::pair(1024, 640));
  // The endpoint still holds its {{ring}} placeholder at this point; build_manifest_url fills it
  // in.
  EXPECT_TRUE(c.updater.endpoint.ends_with("/desktop/{{ring}}/latest.json"));
  EXPECT_TRUE(c.updater.pubkey.empty());
  EXPECT_EQ(c.version, "0.0.0");
}

TEST(DefaultIcon, NavyDiscBrassRingPaperField) {
  const auto& icon = context::defaultWindowIcon();
  // 32 by 32 pixels with four bytes each make 4096. The size is asserted first because px indexes
  // without a bounds check.
  ASSERT_EQ(icon.rgba.size(), 4096u);
  const auto px = [&](int x, int y) {
    // Rows lie one after another from the top, four bytes per pixel: px(16, 2) starts at (2 * 32 +
    // 16) * 4 = 320.
    const size_t at = static_cast<size_t>((y * 32 + x) * 4);
    return std::tuple(icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]);
  };
  EXPECT_EQ(px(0, 0), std::tuple(0xf7, 0xf3, 0xec, 0xff));    // paper corner
  EXPECT_EQ(px(16, 2), std::tuple(0x1d, 0x3a, 0x5f, 0xff));   // navy rim
  EXPECT_EQ(px(13, 15), std::tuple(0xff, 0xff, 0xff, 0xff));  // the initial's stem
  EXPECT_EQ(px(28, 16), std::tuple(0x9a, 0x7b, 0x2d, 0xff));  // brass ring
}

// The stored icon must equal renderIcon(32) byte for byte. Larger sizes are sampled at the same
// places of the picture, so a size that shifts or crops the drawing fails.
TEST(DefaultIcon, DrawnAtEverySizeIsThePicture) {
  const auto& icon = context::defaultWindowIcon();
  EXPECT_TRUE(std::ranges::equal(context::renderIcon(32), icon.rgba));
  for (const int size : {48, 64, 256}) {
    const auto rgba = context::renderIcon(size);
    ASSERT_EQ(rgba.size(), static_cast<size_t>(size * size * 4));
    const auto px = [&](double u, double v) {  // on the 32-unit grid
      // Each coordinate is scaled and cut to a whole pixel before the row is multiplied out;
      // multiplying first would let a fraction of a row move the column. At size 48, (13.5, 15)
      // becomes column 20 of row 22, so the offset is (22 * 48 + 20) * 4 = 4304.
      const size_t at = (static_cast<size_t>(v * size / 32) * size + static_cast<size_t>(u * size / 32)) * 4;
      return std::tuple(rgba[at], rgba[at + 1], rgba[at + 2]);
    };
    EXPECT_EQ(px(0, 0), std::tuple(0xf7, 0xf3, 0xec)) << size;
    EXPECT_EQ(px(13.5, 15), std::tuple(0xff, 0xff, 0xff)) << size;
    EXPECT_EQ(px(28.25, 16), std::tuple(0x9a, 0x7b, 0x2d)) << size;
  }
}

}  // namespace
}  // namespace ledgrove::shell
