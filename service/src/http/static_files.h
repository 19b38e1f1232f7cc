#pragma once
// The built front end at the service's own origin. A path is tried as given, with
// ".html", and with "/index.html"; anything else gets index.html so client routes resolve.
#include <filesystem>
#include <optional>
#include <string>

namespace ledgrove::http {

struct StaticFile {
  std::string body;
  std::string contentType;
  bool isIndexFallback = false;
};

class StaticFiles {
 public:
  explicit StaticFiles(std::optional<std::filesystem::path> root);
  bool enabled() const { return root_.has_value(); }
  // nullopt when nothing can be served (no root, or no index.html to fall back on)
  std::optional<StaticFile> lookup(const std::string& target) const;

 private:
  std::optional<std::filesystem::path> root_;
};

std::string contentTypeFor(const std::filesystem::path& p);

}  // namespace ledgrove::http
