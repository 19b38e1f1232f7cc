// The records the shell and the page exchange, and the checks on them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ledgrove::shell {

struct LightCounts {
  std::uint32_t ok = 0;
  std::uint32_t warn = 0;
  std::uint32_t over = 0;
};

struct NextDeadline {
  std::string requestId;
  std::string label;
  std::string dueDate;
  std::string light;
};

struct GlanceSnapshot {
  LightCounts counts;
  std::vector<NextDeadline> next;
};

// Reads a snapshot by the record rules, then checks its lines in order; the first
// failure's text, or the snapshot.
std::variant<GlanceSnapshot, std::string> readGlanceSnapshot(std::string_view json);

// The saved folder of watched-folder.json; anything unreadable means no folder.
std::optional<std::string> readWatchedFolderConfig(std::string_view json);
std::string writeWatchedFolderConfig(const std::optional<std::string>& path);

// Media type from a file name's extension, or nothing.
std::optional<std::string> guess_content_type(const std::filesystem::path& path);

std::string base64Encode(std::string_view bytes);

// A file the page may read: directly inside the saved folder, after resolving links.
std::variant<std::filesystem::path, std::string> checkWatchedFile(const std::optional<std::string>& savedFolder,
                                                                  const std::string& path);

// Files above this size are refused rather than read whole into the window.
inline constexpr std::uintmax_t kWatchedFileCeiling = 100ull * 1024 * 1024;

struct ReadWatchedFile {
  std::string base64;
  std::optional<std::string> contentType;
};
std::variant<ReadWatchedFile, std::string> readWatchedFile(const std::optional<std::string>& savedFolder,
                                                           const std::string& path);

// The size in bytes of a file the page may read, under the same check, without reading it.
std::variant<std::uintmax_t, std::string> watchedFileSize(const std::optional<std::string>& savedFolder, const std::string& path);

// The in-app path of a link of the shell's own scheme ("ledgrove://localhost/requests/r-1",
// as the system hands it to the installed shell), or nothing for any other text. Only plain
// path characters pass; the query and fragment are dropped.
std::optional<std::string> startPathOfLink(std::string_view link);

}  // namespace ledgrove::shell
