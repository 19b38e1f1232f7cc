// The capability of the main window: which framework and plug-in commands the page
// in that window may call. Compiled in, in resolved form.
#pragma once

#include <span>
#include <string_view>

namespace ledgrove::context {

struct CommandGroup {
  std::string_view name;
  std::span<const std::string_view> granted;
  std::span<const std::string_view> notGranted;  // listed so a refusal can say it is known
};

struct Capability {
  std::string_view identifier;
  std::string_view windowPattern;  // glob over window labels
  std::span<const CommandGroup> groups;
  std::span<const std::string_view> openerScope;  // glob patterns over addresses
};

extern const Capability kMainWindowCapability;

}  // namespace ledgrove::context
