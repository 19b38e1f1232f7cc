/*
 * Answers from a Capability whether a page's command may run and whether an address may go to the
 * system. checkCommand puts a call through its tests in a fixed order, and the first one to fail
 * supplies the error text. Window labels and opener addresses are matched by globMatch, while
 * origins, groups and command names must be equal. No state is kept between calls.
 */
#include "capability_check.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ledgrove::shell {

// None of these names holds a colon, so checkCommand would answer them with "unknown command"; a
// caller has to test here first.
bool isShellCommand(std::string_view command) {
  static constexpr std::array<std::string_view, 8> kShellCommands{"shell_notify",
                                                                  "shell_set_tray",
                                                                  "shell_show_glance",
                                                                  "shell_set_watched_folder",
                                                                  "shell_clear_watched_folder",
                                                                  "shell_watched_folder",
                                                                  "shell_read_watched_file",
                                                                  "shell_watched_file_size"};
  return std::find(kShellCommands.begin(), kShellCommands.end(), command) != kShellCommands.end();
}

bool globMatch(std::string_view pattern, std::string_view text) {
  // Iterative wildcard match with one backtrack point: linear in practice.
  size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // The star is tested before the literal, or a '*' in the text would be consumed as an ordinary
    // match.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p, ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last star takes one more character and matching resumes just behind it.
      // With a*c against abcc, b fails first, then the second c finds the pattern used up; mark
      // moves on each time until the final c ends both.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::optional<std::string> checkCommand(const context::Capability& capability, std::string_view privateOrigin,
                                        const CommandCall& call) {
  const std::string name(call.command);
  const size_t colon = call.command.find(':');
  if (colon == std::string_view::npos) return "unknown command " + name;
  if (!globMatch(capability.windowPattern, call.windowLabel)) {
    return "command " + name + " not allowed on window \"" + std::string(call.windowLabel) + "\"";
  }
  if (call.origin != privateOrigin) {
    return "command " + name + " not allowed for pages from " + std::string(call.origin);
  }
  const std::string_view group = call.command.substr(0, colon);
  const std::string_view command = call.command.substr(colon + 1);
  // The first group of that name decides, and a later one with the same name is not consulted. A
  // group that is not found reads as unknown, not as forbidden.
  for (const auto& g : capability.groups) {
    if (g.name != group) continue;
    if (std::find(g.granted.begin(), g.granted.end(), command) != g.granted.end()) return std::nullopt;
    return "command " + name + " not allowed by the capability of window \"" + std::string(call.windowLabel) + "\"";
  }
  return "unknown command " + name;
}

bool openerScopeAllows(const context::Capability& capability, std::string_view address) {
  // Control characters never belong in an address handed to the system.
  if (std::any_of(address.begin(), address.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return false;
  }
  // The scheme is case-insensitive; the rest is matched as given.
  std::string normalised(address);
  const size_t colon = normalised.find(':');
  if (colon == std::string::npos) return false;
  // HTTPS: becomes https: here, so a pattern has to spell its scheme in lower case to match.
  std::transform(normalised.begin(), normalised.begin() + static_cast<long>(colon), normalised.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return std::any_of(capability.openerScope.begin(), capability.openerScope.end(),
                     [&](std::string_view pattern) { return globMatch(pattern, normalised); });
}

}  // namespace ledgrove::shell
