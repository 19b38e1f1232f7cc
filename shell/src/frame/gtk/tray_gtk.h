// The tray icon as a status-notifier item of its own on the session bus, with its menu as
// a D-Bus menu beside it: a left click activates the item, a right click opens the menu.
// With no status-notifier host on the bus, a classic system-tray icon shows instead.
#pragma once

#include <memory>
#include <string>

#include "frame.h"

namespace ledgrove::frame::gtk {

// `iconDir` holds the icon as <options.id>.png, for hosts that read icons by name.
std::shared_ptr<TrayIcon> statusNotifierTray(App& app, TrayOptions options, const std::string& iconDir);

}  // namespace ledgrove::frame::gtk
