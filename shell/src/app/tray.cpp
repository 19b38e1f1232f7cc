/*
 * Builds the tray icon and its menu and reacts to clicks on them. A deadline's item id carries its
 * request id, and a click is resolved against the lines kept in GlanceMenu, which the glance
 * command replaces together with the menu. Navigation shows the window first and then emits a deep
 * link to the page.
 */
#include "tray.h"

#include "shell.h"

namespace ledgrove::shell {

// Any other value, including an unknown one, counts as "On track".
std::string lightWord(const std::string& light) {
  if (light == "over") return "Overdue";
  if (light == "warn") return "At risk";
  return "On track";
}

frame::Menu build_tray_menu(const std::vector<NextDeadline>& lines) {
  frame::Menu menu;
  menu.items.push_back({"open", "Open Ledgrove"});
  menu.items.push_back({"glance", "Today's deadlines"});
  if (!lines.empty()) {
    menu.items.push_back({"", "", true});
    for (const auto& line : lines) {
      // Request "42" labelled "Reply" with light "warn" gives the id "deadline:42" and the text
      // "At risk — Reply".
      menu.items.push_back({"deadline:" + line.requestId, lightWord(line.light) + " \u2014 " + line.label});
    }
    menu.items.push_back({"", "", true});
  }
  menu.items.push_back({"quit", "Quit"});
  return menu;
}

// Comparing whole ids keeps "deadline:4" from matching request "42". If two lines share an id, the
// first wins.
std::optional<std::string> resolve_deadline_deep_link(const std::vector<NextDeadline>& lines, const std::string& itemId) {
  for (const auto& line : lines) {
    if ("deadline:" + line.requestId == itemId) return "/requests/" + line.requestId;
  }
  return std::nullopt;
}

void show_main_window(frame::App& app) {
  if (frame::Window* window = app.window("main")) {
    window->show();
    window->focus();
  }
}

void on_tray_menu(frame::App& app, const std::string& itemId) {
  if (itemId == "open") {
    show_main_window(app);
  } else if (itemId == "glance") {
    show_main_window(app);
    emit_deep_link(app, "/dashboard");
  } else if (itemId == "quit") {
    app.exit(0);
  } else if (itemId.size() >= 9 && itemId.starts_with("deadline:")) {
    std::optional<std::string> path;
    {
      // The path is copied out under the lock, which is released before the window and the page
      // are involved.
      auto& glance = app.state<GlanceMenu>();
      std::lock_guard lock(glance.mutex);
      path = resolve_deadline_deep_link(glance.lines, itemId);
    }
    // An item whose line has since been replaced does nothing.
    if (path) {
      show_main_window(app);
      emit_deep_link(app, *path);
    }
  }
}

// The menu starts without deadlines. A missing icon throws, which setup_shell turns into a
// start-up error.
std::shared_ptr<frame::TrayIcon> build_tray(frame::App& app) {
  const context::WindowIcon* icon = app.context().defaultIcon;
  if (!icon) throw frame::Error("the application has no default window icon");
  frame::TrayOptions options;
  options.id = "main-tray";
  options.icon = icon;
  options.tooltip = "Ledgrove";
  options.menu = build_tray_menu({});
  options.menuOnLeftClick = false;
  options.onClick = show_main_window;
  options.onMenu = on_tray_menu;
  return app.createTray(std::move(options));
}

}  // namespace ledgrove::shell
