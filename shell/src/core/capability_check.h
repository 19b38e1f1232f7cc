// The framework's check of every command the page sends, against the main window's
// capability, and the opener's scope check.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "capability.h"

namespace ledgrove::shell {

// The commands the shell answers itself; they need no capability entry.
bool isShellCommand(std::string_view command);

struct CommandCall {
  std::string_view command;  // "group:name" for framework and plug-in commands
  std::string_view windowLabel;
  std::string_view origin;  // the calling page's origin
};

// Nothing when the call may run, else the error text the page receives.
std::optional<std::string> checkCommand(const context::Capability& capability, std::string_view privateOrigin,
                                        const CommandCall& call);

// Whether the opener may hand this address to the system.
bool openerScopeAllows(const context::Capability& capability, std::string_view address);

// Glob match where "*" stands for any run of characters.
bool globMatch(std::string_view pattern, std::string_view text);

}  // namespace ledgrove::shell
