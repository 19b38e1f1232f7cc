// The shell's compiled-in configuration record. Nothing here is read from disk:
// a different configuration is a different build.
#pragma once

#include <array>
#include <string_view>

namespace ledgrove::context {

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // relative to the embedded front end
  std::string_view title;
  int width;
  int height;
  int minWidth;
  int minHeight;
  // Everything else is the framework's default: a normal, resizable, decorated,
  // visible and focused top-level window with native drag-and-drop left on.
  bool createAtStart = true;
  bool dragDropEnabled = true;
};

struct UpdaterConfig {
  std::string_view endpoint;  // update host + "/desktop/{{ring}}/latest.json"
  std::string_view pubkey;    // minisign public key; empty refuses every installer
  std::string_view windowsInstallMode;
  std::string_view note;  // documentation only
};

struct PackageInfo {
  std::string_view name;
  std::string_view version;
  std::string_view packageName;
  std::string_view authors;
  std::string_view description;
};

struct ShellConfig {
  std::string_view productName;
  std::string_view version;
  std::string_view identifier;
  std::array<WindowConfig, 1> windows;
  // No content-security policy is configured: the assets go out unchanged.
  std::string_view contentSecurityPolicy;
  std::string_view devUrl;
  std::string_view frontendDist;
  std::array<std::string_view, 5> bundleIcons;
  UpdaterConfig updater;
  PackageInfo package;
};

extern const ShellConfig kShellConfig;

// The release rings an installation may follow; nothing in this build picks one.
inline constexpr std::array<std::string_view, 3> kReleaseRings{"internal", "early", "stable"};
inline constexpr std::string_view kDefaultReleaseRing = "stable";

}  // namespace ledgrove::context
