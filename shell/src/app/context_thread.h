// Building the application context before the window exists, and how start-up ends
// when it cannot go on.
#pragma once

#include <string>

#include "app_context.h"

namespace ledgrove::shell {

// Prints the message and ends the process with code 101.
[[noreturn]] void fatal(const std::string& message);

// Runs `build` on a thread of its own with an 8 MiB stack and joins it at once; a build
// that throws ends the process through `fatal` with its reason.
context::AppContext context_on_its_own_thread(context::AppContext (*build)());

}  // namespace ledgrove::shell
