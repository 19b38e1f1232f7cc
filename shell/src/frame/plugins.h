// The plug-in services the shell registers, and what the shell's own code asks of them.
#pragma once

#include <functional>
#include <memory>

#include "config.h"
#include "frame.h"

namespace ledgrove::frame {

std::unique_ptr<Plugin> openerPlugin();
std::unique_ptr<Plugin> notificationPlugin();
std::unique_ptr<Plugin> dialogPlugin();
std::unique_ptr<Plugin> updaterPlugin(const context::ShellConfig& config);

// Shows a desktop toast under the application's identifier; main thread only. When the
// toast is clicked, `onActivate` runs on the main thread.
void showToast(App& app, std::string title, std::string body, std::function<void()> onActivate = {});

}  // namespace ledgrove::frame
