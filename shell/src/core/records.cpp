/*
 * Reads and writes the records shared with the page, and gives access to files in the watched
 * folder. Snapshots go through RecordReader for their types and then through checks on their
 * content. readWatchedFile and watchedFileSize both start with checkWatchedFile and go on with the
 * resolved path it returns, not the one requested. Most failures come back as text in the variant,
 * while the config and link readers simply return nothing.
 */
#include "records.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

#include "json_reader.h"

namespace ledgrove::shell {

namespace fs = std::filesystem;

std::variant<GlanceSnapshot, std::string> readGlanceSnapshot(std::string_view json) {
  auto parsed = JsonDocument::parse(json);
  if (auto* error = std::get_if<std::string>(&parsed)) return *error;
  const JsonDocument& doc = std::get<JsonDocument>(parsed);

  RecordReader root(doc, "", "GlanceSnapshot");
  GlanceSnapshot snapshot;
  if (auto counts = root.object("counts", "LightCounts")) {
    // All three are read before the one check, since a failed read makes the next ones return
    // nothing. The values may be dereferenced only after ok() holds.
    const auto ok = counts->count("ok");
    const auto warn = counts->count("warn");
    const auto over = counts->count("over");
    if (!counts->ok()) return counts->error();
    snapshot.counts = {*ok, *warn, *over};
  }
  if (auto lines = root.list("next", "NextDeadline")) {
    for (auto& line : *lines) {
      NextDeadline d;
      const auto requestId = line.text("requestId");
      const auto label = line.text("label");
      const auto dueDate = line.text("dueDate");
      const auto light = line.text("light");
      if (!line.ok()) return line.error();
      snapshot.next.push_back({*requestId, *label, *dueDate, *light});
    }
  }
  // Catches a missing or mistyped counts or next, which merely skipped its block above. The
  // content checks below thus run on a fully read snapshot.
  if (!root.ok()) return root.error();

  std::set<std::string> seen;
  for (const auto& line : snapshot.next) {
    if (line.requestId.empty() || line.label.empty()) return std::string("glance line missing requestId/label");
    if (line.light != "ok" && line.light != "warn" && line.light != "over") {
      return "glance line has unknown light '" + line.light + "'";
    }
    if (!seen.insert(line.requestId).second) return "glance has duplicate requestId '" + line.requestId + "'";
  }
  return snapshot;
}

std::optional<std::string> readWatchedFolderConfig(std::string_view json) {
  auto parsed = JsonDocument::parse(json);
  if (!std::holds_alternative<JsonDocument>(parsed)) return std::nullopt;
  const Json& root = std::get<JsonDocument>(parsed).root();
  if (!root.is_object()) return std::nullopt;
  const auto it = root.find("path");
  if (it == root.end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  return it->get<std::string>();
}

std::string writeWatchedFolderConfig(const std::optional<std::string>& path) {
  Json record = Json::object();
  // With no folder the record is {"path":null}, which readWatchedFolderConfig reads back as no
  // folder.
  record["path"] = path ? Json(*path) : Json(nullptr);
  return record.dump();
}

std::optional<std::string> guess_content_type(const fs::path& path) {
  const std::string name = path.filename().string();
  // The last dot decides: Scan.PDF gives pdf after lowering, a.pdf.bak gives bak and so no type,
  // and a name ending in a dot has none. The name .pdf counts as having the extension pdf.
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"txt", "text/plain"},
      {"csv", "text/csv"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  for (const auto& [e, type] : kTypes) {
    if (e == ext) return std::string(type);
  }
  return std::nullopt;
}

// Turns each three bytes into four characters of six bits and pads the last group with '='. For
// the two bytes "Ma", n is 0x4D6100, whose six-bit groups 19, 22 and 4 give TWE=. The casts to
// unsigned char keep bytes from 0x80 up from spreading sign bits over their neighbours.
std::string base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 because size() - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// Both paths are made canonical before they are compared, so a link inside the folder is judged by
// where it leads. canonical also fails for a path that does not exist, which gives the two "no
// longer exists" and "not found" answers.
std::variant<fs::path, std::string> checkWatchedFile(const std::optional<std::string>& savedFolder, const std::string& path) {
  if (!savedFolder) return std::string("no watched folder configured");
  std::error_code ec;
  const fs::path folder = fs::canonical(*savedFolder, ec);
  if (ec) return std::string("watched folder no longer exists");
  const fs::path file = fs::canonical(path, ec);
  if (ec) return std::string("file not found");
  // Component-wise: "/scans2/x" is not inside "/scans", and the folder itself has no
  // parent equal to itself.
  const fs::path parent = file.parent_path();
  // The root directory is its own parent, so it needs the separate test against root_path. A file
  // in a subfolder fails the comparison because its parent has one component more.
  const bool directlyInside = file.has_parent_path() && file != file.root_path() &&
                              std::equal(folder.begin(), folder.end(), parent.begin(), parent.end());
  if (!directlyInside || !fs::is_regular_file(file, ec)) return std::string("file is outside the watched folder");
  return file;
}

std::variant<ReadWatchedFile, std::string> readWatchedFile(const std::optional<std::string>& savedFolder,
                                                           const std::string& path) {
  auto checked = checkWatchedFile(savedFolder, path);
  if (auto* error = std::get_if<std::string>(&checked)) return *error;
  const fs::path& file = std::get<fs::path>(checked);

  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return "cannot read " + file.string() + ": " + ec.message();
  // Tested before the buffer is allocated. A file of exactly 104857600 bytes is still read.
  if (size > kWatchedFileCeiling) return std::string("file is too large to read (over 100 MiB)");
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return "cannot open " + file.string() + ": " + std::strerror(errno);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // At most the size measured above is read, so a file that has grown since is cut off there.
  const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), in.get());
  if (std::ferror(in.get())) return "cannot read " + file.string() + ": " + std::strerror(errno);
  // a file that shrank meanwhile is sent as it now stands, never padded with zeros
  bytes.resize(got);
  return ReadWatchedFile{base64Encode(bytes), guess_content_type(file)};
}

// The ceiling is not applied here, so a file that readWatchedFile refuses as too large still gets
// its size reported.
std::variant<std::uintmax_t, std::string> watchedFileSize(const std::optional<std::string>& savedFolder,
                                                          const std::string& path) {
  auto checked = checkWatchedFile(savedFolder, path);
  if (auto* error = std::get_if<std::string>(&checked)) return *error;
  const fs::path& file = std::get<fs::path>(checked);
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return "cannot read " + file.string() + ": " + ec.message();
  return size;
}

std::optional<std::string> startPathOfLink(std::string_view link) {
  constexpr std::string_view kSchemes[] = {"ledgrove://localhost/", "ledgrove:///"};
  std::string_view rest;
  for (auto scheme : kSchemes) {
    // Only the link's characters are lowered, so the entries in kSchemes must be written in lower
    // case.
    if (link.size() >= scheme.size() && std::equal(scheme.begin(), scheme.end(), link.begin(), [](char a, char b) {
          return a == std::tolower(static_cast<unsigned char>(b));
        })) {
      rest = link.substr(scheme.size() - 1);
      break;
    }
  }
  if (rest.empty()) return std::nullopt;
  rest = rest.substr(0, rest.find_first_of("?#"));
  const bool plain = std::all_of(rest.begin(), rest.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '_' || c == '.';
  });
  // Refusing "/." rules out every segment that starts with a dot, ".." included, while /a.b
  // passes. A percent sign is not a plain character, so encoded forms are refused rather than
  // decoded.
  if (!plain || rest.find("//") != std::string_view::npos || rest.find("/.") != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(rest);
}

}  // namespace ledgrove::shell
