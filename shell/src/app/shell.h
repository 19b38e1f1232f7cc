// The shell's start-up: the whole application is assembled and run from here.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "frame.h"

namespace ledgrove::shell {

// Runs the shell until its event loop ends; returns the process's exit code.
int run(std::span<char* const> args);

std::optional<std::string> setup_shell(frame::App& app);
bool dispatch_shell_command(frame::App& app, frame::Invocation& call);
void restore_watched_folder(frame::App& app);
void emit_deep_link(frame::App& app, const std::string& path);

}  // namespace ledgrove::shell
