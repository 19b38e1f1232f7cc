#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.h"
#include "updater/result.h"
#include "updater/semver.h"

// The shell's self-update service. The product builds an Updater but never
// starts a check on its own; a caller decides when (and on which ring).
namespace ledgrove::updater {

enum class Ring { internal, early, stable };

std::string_view to_string(Ring ring);
std::optional<Ring> parse_ring(std::string_view text);

// How an installer presents itself. Only meaningful to Windows installers.
enum class InstallMode {
  passive,   // progress only, no questions
  basic_ui,  // the installer's own basic interface
  quiet,     // nothing shown
};

struct UpdaterSettings {
  // Manifest addresses, tried in order until one answers.
  std::vector<std::string> endpoints;
  // minisign public key text; empty means every installer is refused.
  std::string pubkey;
  InstallMode install_mode = InstallMode::passive;
  std::string app_version;
  std::string target;       // operating system: "linux", "windows", "darwin"
  std::string arch;         // processor: "x86_64", "aarch64", ...
  std::string bundle_type;  // the kind of installer this copy was installed by
  // Where verified installers are written before they are launched.
  std::filesystem::path download_dir;
  std::uint64_t max_manifest_bytes = 1u << 20;
  std::uint64_t max_installer_bytes = std::uint64_t{1} << 31;
  // Replaces the system certificate store. Tests only.
  std::optional<std::filesystem::path> ca_file_override;
};

// The update settings of a shell configuration record.
UpdaterSettings product_updater_settings(const context::ShellConfig& config);

// The manifest address for `endpoint`: {{current_version}}, {{target}},
// {{arch}}, {{bundle_type}} and {{ring}} are replaced, written plainly or
// percent-encoded (%7B%7Bname%7D%7D, hex in either case). Other
// placeholders are left as they are.
std::string build_manifest_url(std::string_view endpoint, const UpdaterSettings& settings, Ring ring = Ring::stable);

// A release newer than the running app, with this platform's installer.
struct Release {
  Version version;
  std::string notes;
  std::string pub_date;
  std::string url;        // installer for this platform
  std::string signature;  // minisign signature file text for the installer
};

// An installer on disk whose bytes verified against the configured key
// before they were written. Only Updater::download can make one, so a
// launcher is never handed an unverified file.
class VerifiedInstaller {
 public:
  const std::filesystem::path& path() const { return path_; }
  const Version& version() const { return version_; }

 private:
  friend class Updater;
  VerifiedInstaller(std::filesystem::path path, Version version) : path_(std::move(path)), version_(std::move(version)) {}
  std::filesystem::path path_;
  Version version_;
};

// Starts a verified installer in the platform's way.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  virtual Result<void> launch(const VerifiedInstaller& installer, InstallMode mode) = 0;
};

// The product's launcher: this platform has no installer kind yet.
class UnsupportedPlatformLauncher final : public InstallerLauncher {
 public:
  Result<void> launch(const VerifiedInstaller& installer, InstallMode mode) override;
};

enum class UpdateOutcome { up_to_date, installed };

class Updater {
 public:
  explicit Updater(UpdaterSettings settings,
                   std::unique_ptr<InstallerLauncher> launcher = std::make_unique<UnsupportedPlatformLauncher>());

  // Fetches the manifest. No value means no newer release (HTTP 204, or a
  // version not newer than ours).
  Result<std::optional<Release>> check(Ring ring = Ring::stable) const;
  // Downloads the installer and verifies its signature before it touches disk.
  Result<VerifiedInstaller> download(const Release& release) const;
  Result<void> install(const VerifiedInstaller& installer) const;
  // check, then download and install when there is something newer.
  Result<UpdateOutcome> check_and_install(Ring ring = Ring::stable) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
  std::unique_ptr<InstallerLauncher> launcher_;
};

}  // namespace ledgrove::updater
