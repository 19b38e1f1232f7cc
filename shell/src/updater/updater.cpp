/*
 * Finds, fetches and starts an update for the running app. A check fills in each endpoint's
 * placeholders, fetches the manifest and turns it into a Release only if its version is newer than
 * the app's own. A download then fetches that release's installer into memory, verifies it against
 * the configured key and writes it to the download directory, and the result goes to the launcher.
 * Failures travel back as Result errors, and the first failing stage ends the chain. The settings
 * are fixed at construction and supply every stage.
 */
#include "updater/updater.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <fstream>
#include <system_error>
#include <utility>

#include "updater/http_client.h"
#include "updater/minisign.h"

namespace ledgrove::updater {
namespace {

constexpr std::string_view kTarget =
#if defined(_WIN32)
    "windows";
#elif defined(__APPLE__)
    "darwin";
#else
    "linux";
#endif

constexpr std::string_view kArch =
#if defined(__x86_64__) || defined(_M_X64)
    "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
    "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
    "i686";
#elif defined(__arm__)
        "armv7";
#else
        "unknown";
#endif

// No installer kind exists for this platform yet, so no copy was installed by one.
constexpr std::string_view kBundleType = "unknown";

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The position must not lie past the end of the text, because the unsigned subtraction would wrap.
// build_manifest_url keeps to this by testing the closing delimiter only after the opening one and
// the name have matched.
bool starts_with_nocase(std::string_view s, std::size_t pos, std::string_view prefix) {
  if (s.size() - pos < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(s[pos + i]) != ascii_lower(prefix[i])) return false;
  return true;
}

struct Delimiters {
  std::string_view open;
  std::string_view close;
};
constexpr std::array<Delimiters, 2> kDelimiters{{{"{{", "}}"}, {"%7B%7B", "%7D%7D"}}};

bool is_2xx(long status) { return status >= 200 && status < 300; }

detail::HttpOptions http_options(const UpdaterSettings& s, std::uint64_t max_bytes) {
  return detail::HttpOptions{s.ca_file_override, "Ledgrove/" + s.app_version, max_bytes};
}

Error manifest_error(const std::string& url, const std::string& why) {
  return Error{ErrorCode::bad_manifest, url + ": not a release manifest: " + why};
}

// The returned pointer refers to the string inside the JSON object, so it must not outlive that
// object. A missing field and a field of another type both give null.
const std::string* string_field(const nlohmann::json& obj, const char* name) {
  auto it = obj.find(name);
  return it != obj.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::string optional_string(const nlohmann::json& obj, const char* name) {
  const std::string* s = string_field(obj, name);
  return s != nullptr ? *s : std::string();
}

// Has three outcomes: an error for an unusable manifest, an empty optional when nothing newer is
// offered, and a filled Release otherwise. The notes and date are optional, and one of the wrong
// type simply becomes empty.
Result<std::optional<Release>> parse_manifest(const std::string& url, const std::vector<std::uint8_t>& body,
                                              const UpdaterSettings& settings, const Version& current) {
  auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return manifest_error(url, "body is not JSON");
  if (!json.is_object()) return manifest_error(url, "top level is not an object");
  const std::string* version_text = string_field(json, "version");
  if (version_text == nullptr) return manifest_error(url, "missing \"version\"");
  auto platforms = json.find("platforms");
  if (platforms == json.end() || !platforms->is_object()) return manifest_error(url, "missing \"platforms\"");

  auto version = parse_version(*version_text);
  if (!version) return Error{ErrorCode::bad_version, url + ": " + version.error().message};
  // Decided before the platform lookup, so a manifest that is not newer counts as up to date even
  // if it lacks a build for this platform. Build metadata does not count: 1.4.0+b2 is no update
  // for 1.4.0.
  if (version.value() <= current) return std::optional<Release>{};

  std::string key = settings.target + "-" + settings.arch;
  auto entry = platforms->find(key);
  if (entry == platforms->end())
    return Error{ErrorCode::no_platform_build, "release " + *version_text + " has no installer for " + key};
  if (!entry->is_object()) return manifest_error(url, "platform \"" + key + "\" is not an object");
  const std::string* installer_url = string_field(*entry, "url");
  const std::string* signature = string_field(*entry, "signature");
  if (installer_url == nullptr || signature == nullptr)
    return manifest_error(url, "platform \"" + key + "\" needs \"url\" and \"signature\"");

  return std::optional<Release>{Release{std::move(version).value(), optional_string(json, "notes"),
                                        optional_string(json, "pub_date"), *installer_url, *signature}};
}

// The last path segment of the download address, restricted to characters
// that are safe in a file name on every platform.
std::string installer_file_name(std::string_view url, const Version& version) {
  // Query and fragment go first, as they may contain slashes. "/get/My%20App.bin?v=1/2" becomes
  // "My%20App.bin", and the filter below then drops the percent sign, giving "My20App.bin". With
  // no slash at all, npos + 1 wraps to 0 and the whole text is used.
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view last = url.substr(url.find_last_of('/') + 1);
  std::string name;
  for (char c : last)
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-' || c == '_') name += c;
  // Also true for an empty name. Names made only of dots, such as "..", would refer to a directory
  // instead of a file.
  if (name.find_first_not_of('.') == std::string::npos) name = "ledgrove-" + version.to_string() + "-installer";
  return name;
}

Error io_error(const std::filesystem::path& path, const std::string& what) {
  return Error{ErrorCode::io, path.string() + ": " + what};
}

Result<void> write_file(const std::filesystem::path& dir, const std::string& name, const std::vector<std::uint8_t>& bytes,
                        std::filesystem::path& out) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return io_error(dir, ec.message());
  // Written under a temporary name so a partial file never carries the
  // installer's name.
  std::filesystem::path partial = dir / (name + ".part");
  {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the stream is tested only afterwards; that one test
    // covers a failed open, write or flush. The file is also closed before it is renamed.
    file.close();
    if (!file) {
      std::filesystem::remove(partial, ec);
      return io_error(partial, "could not write the installer");
    }
  }
  // The final name is in the same directory as the partial file, so the rename does not have to
  // cross file systems. The out path is set before the rename and is meaningful only when the
  // function succeeds.
  out = dir / name;
  std::filesystem::rename(partial, out, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    return io_error(out, ec.message());
  }
  return {};
}

}  // namespace

std::string_view to_string(Ring ring) {
  switch (ring) {
    case Ring::internal: return "internal";
    case Ring::early: return "early";
    case Ring::stable: return "stable";
  }
  return "stable";
}

// Matches exactly, including case, against the names to_string gives. A new ring has to be added
// to this list as well as to that switch.
std::optional<Ring> parse_ring(std::string_view text) {
  for (Ring r : {Ring::internal, Ring::early, Ring::stable})
    if (to_string(r) == text) return r;
  return std::nullopt;
}

UpdaterSettings product_updater_settings(const context::ShellConfig& config) {
  UpdaterSettings s;
  s.endpoints = {std::string(config.updater.endpoint)};
  s.pubkey = std::string(config.updater.pubkey);
  // Any configured text other than "passive" selects the basic interface; quiet mode is never
  // chosen here.
  s.install_mode = config.updater.windowsInstallMode == "passive" ? InstallMode::passive : InstallMode::basic_ui;
  s.app_version = std::string(config.version);
  s.target = kTarget;
  s.arch = kArch;
  s.bundle_type = kBundleType;
  std::error_code ec;
  s.download_dir = std::filesystem::temp_directory_path(ec) / "ledgrove-updates";
  return s;
}

// Makes a single pass over the endpoint, and inserted values are not scanned again. With target
// "linux", "/{{target}}/{{other}}" becomes "/linux/{{other}}".
std::string build_manifest_url(std::string_view endpoint, const UpdaterSettings& settings, Ring ring) {
  const std::array<std::pair<std::string_view, std::string_view>, 5> values{{
      {"current_version", settings.app_version},
      {"target", settings.target},
      {"arch", settings.arch},
      {"bundle_type", settings.bundle_type},
      {"ring", to_string(ring)},
  }};
  std::string out;
  std::size_t pos = 0;
  while (pos < endpoint.size()) {
    bool replaced = false;
    for (const auto& [open, close] : kDelimiters) {
      if (!starts_with_nocase(endpoint, pos, open)) continue;
      std::size_t name_at = pos + open.size();
      for (const auto& [name, value] : values) {
        // The name must match in exact case and be followed at once by the closing delimiter of
        // the same style, so "{{ target }}" and "{{target%7D%7D" stay as written.
        if (endpoint.substr(name_at, name.size()) != name || !starts_with_nocase(endpoint, name_at + name.size(), close))
          continue;
        out += value;
        pos = name_at + name.size() + close.size();
        replaced = true;
        break;
      }
      if (replaced) break;
    }
    // Advancing by one character lets a placeholder start inside a run of braces: "{{{target}}"
    // becomes "{linux".
    if (!replaced) out += endpoint[pos++];
  }
  return out;
}

// Always fails, so with this default launcher check_and_install ends in a launcher error whenever
// a newer release has been downloaded. The installer file stays on disk.
Result<void> UnsupportedPlatformLauncher::launch(const VerifiedInstaller& installer, InstallMode) {
  return Error{ErrorCode::launcher,
               "cannot install " + installer.path().string() + ": this platform has no supported installer kind yet"};
}

Updater::Updater(UpdaterSettings settings, std::unique_ptr<InstallerLauncher> launcher)
    : settings_(std::move(settings)), launcher_(std::move(launcher)) {}

Result<std::optional<Release>> Updater::check(Ring ring) const {
  // The app's own version is parsed before any request, so a malformed one fails without network
  // traffic.
  auto current = parse_version(settings_.app_version);
  if (!current) return current.error();
  if (settings_.endpoints.empty()) return Error{ErrorCode::configuration, "no update endpoint is configured"};

  // Each endpoint is a fallback for the one before it; the last failure is reported.
  std::optional<Error> last;
  for (const auto& endpoint : settings_.endpoints) {
    std::string url = build_manifest_url(endpoint, settings_, ring);
    auto response = detail::https_get(url, http_options(settings_, settings_.max_manifest_bytes), "application/json");
    if (!response) {
      last = response.error();
      continue;
    }
    long status = response.value().status;
    // This answer is final: the remaining endpoints are not asked.
    if (status == 204) return std::optional<Release>{};
    if (!is_2xx(status)) {
      last = Error{ErrorCode::http_status, url + ": server answered HTTP " + std::to_string(status)};
      continue;
    }
    auto release = parse_manifest(url, response.value().body, settings_, current.value());
    // Success includes the empty optional, so a manifest with nothing newer also ends the search.
    // A malformed manifest, or one without a build for this platform, moves on to the next
    // endpoint.
    if (release) return release;
    last = release.error();
  }
  // Always set here: the list is not empty, and each pass of the loop either returns or records an
  // error.
  return *last;
}

Result<VerifiedInstaller> Updater::download(const Release& release) const {
  // Key and signature are checked before downloading: without them the
  // installer could never be trusted, so there is no point fetching it.
  auto key = minisign::parse_public_key(settings_.pubkey);
  if (!key) return key.error();
  auto signature = minisign::parse_signature(release.signature);
  if (!signature) return signature.error();

  auto response = detail::https_get(release.url, http_options(settings_, settings_.max_installer_bytes));
  if (!response) return response.error();
  if (!is_2xx(response.value().status))
    return Error{ErrorCode::http_status, release.url + ": server answered HTTP " + std::to_string(response.value().status)};

  const auto& bytes = response.value().body;
  // The verified bytes are the very buffer written below, with no second read in between. Whatever
  // code the verifier reports, the caller sees a signature error that names the address.
  if (auto verified = minisign::verify(key.value(), signature.value(), bytes); !verified)
    return Error{ErrorCode::signature, release.url + ": " + verified.error().message};

  std::filesystem::path path;
  std::string name = installer_file_name(release.url, release.version);
  if (auto written = write_file(settings_.download_dir, name, bytes, path); !written) return written.error();
  return VerifiedInstaller(std::move(path), release.version);
}

Result<void> Updater::install(const VerifiedInstaller& installer) const {
  // Reached when the constructor was given a null launcher in place of the default.
  if (!launcher_) return Error{ErrorCode::launcher, "no installer launcher is configured"};
  return launcher_->launch(installer, settings_.install_mode);
}

Result<UpdateOutcome> Updater::check_and_install(Ring ring) const {
  auto release = check(ring);
  if (!release) return release.error();
  // Tests the optional inside the successful result: an empty one means there is nothing to
  // install.
  if (!release.value()) return UpdateOutcome::up_to_date;
  auto installer = download(*release.value());
  if (!installer) return installer.error();
  if (auto installed = install(installer.value()); !installed) return installed.error();
  return UpdateOutcome::installed;
}

}  // namespace ledgrove::updater
