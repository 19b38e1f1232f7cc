#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame.h"
#include "state.h"

namespace ledgrove::shell {

// The tray menu laid out for these glance lines.
frame::Menu build_tray_menu(const std::vector<NextDeadline>& lines);

// The menu line's word for a deadline light.
std::string lightWord(const std::string& light);

// "/requests/<id>" of the first line whose item id is the whole given id.
std::optional<std::string> resolve_deadline_deep_link(const std::vector<NextDeadline>& lines, const std::string& itemId);

std::shared_ptr<frame::TrayIcon> build_tray(frame::App& app);
void show_main_window(frame::App& app);
void on_tray_menu(frame::App& app, const std::string& itemId);

}  // namespace ledgrove::shell
