/*
 * Checks the tray menu built from the upcoming deadlines and the way back from a clicked entry to
 * a page. build_tray_menu gives each deadline the id "deadline:" plus its request id, and
 * resolve_deadline_deep_link looks that id up in the same lines.
 */
#include <gtest/gtest.h>

#include "tray.h"

namespace ledgrove::shell {
namespace {

// Reduces a menu to its ids, with "---" for a separator, so that one comparison covers order and
// grouping.
std::vector<std::string> ids(const frame::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu.items) out.push_back(item.separator ? "---" : item.id);
  return out;
}

// Without deadlines both separators go as well.
TEST(TrayMenu, LayoutWithAndWithoutLines) {
  EXPECT_EQ(ids(build_tray_menu({})), (std::vector<std::string>{"open", "glance", "quit"}));
  const std::vector<NextDeadline> lines{{"r1", "REQ-2026-0101", "2026-12-16", "over"},
                                        {"r2", "REQ-2026-0102", "2026-12-17", "ok"}};
  const frame::Menu menu = build_tray_menu(lines);
  EXPECT_EQ(ids(menu), (std::vector<std::string>{"open", "glance", "---", "deadline:r1", "deadline:r2", "---", "quit"}));
  EXPECT_EQ(menu.items[3].label, "Overdue \u2014 REQ-2026-0101");
  EXPECT_EQ(menu.items[4].label, "On track \u2014 REQ-2026-0102");
  EXPECT_EQ(lightWord("warn"), "At risk");
  EXPECT_EQ(lightWord("neutral"), "On track");
}

// "deadline:r" is the start of both ids and must match neither.
TEST(TrayMenu, DeadlineDeepLinkMatchesTheWholeId) {
  const std::vector<NextDeadline> lines{{"r1", "a", "", "ok"}, {"r12", "b", "", "ok"}};
  EXPECT_EQ(resolve_deadline_deep_link(lines, "deadline:r12"), "/requests/r12");
  EXPECT_EQ(resolve_deadline_deep_link(lines, "deadline:r"), std::nullopt);
  EXPECT_EQ(resolve_deadline_deep_link(lines, "deadline:"), std::nullopt);
}

}  // namespace
}  // namespace ledgrove::shell
