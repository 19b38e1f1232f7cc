// The plug-in services the shell registers, and what the shell's own code asks of them.
#pragma once

#include <memory>

#include "config.h"
#include "frame.h"

namespace ledgrove::frame {

std::unique_ptr<Plugin> openerPlugin();
std::unique_ptr<Plugin> notificationPlugin();
std::unique_ptr<Plugin> dialogPlugin();
std::unique_ptr<Plugin> updaterPlugin(const context::ShellConfig& config);

// Shows a desktop toast under the application's identifier, on the task runtime.
void showToast(App& app, std::string title, std::string body);

}  // namespace ledgrove::frame
