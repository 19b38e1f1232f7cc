/*
 * Turns a request target into a file under one root directory and hands back its bytes with a
 * content type. The constructor fixes the root; lookup decodes the path, rebuilds it part by part,
 * tries it with three suffixes and otherwise falls back to the root's index.html. Files are read
 * from disk at each lookup and nothing is cached, so a changed file shows at the next request.
 */
#include "http/static_files.h"

#include "core/util.h"

#include <fstream>
#include <map>
#include <sstream>

namespace ledgrove::http {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readWhole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string contentTypeFor(const fs::path& p) {
  static const std::map<std::string, std::string> types = {{".html", "text/html; charset=utf-8"},
                                                           {".js", "text/javascript; charset=utf-8"},
                                                           {".mjs", "text/javascript; charset=utf-8"},
                                                           {".css", "text/css; charset=utf-8"},
                                                           {".json", "application/json"},
                                                           {".svg", "image/svg+xml"},
                                                           {".png", "image/png"},
                                                           {".jpg", "image/jpeg"},
                                                           {".jpeg", "image/jpeg"},
                                                           {".gif", "image/gif"},
                                                           {".webp", "image/webp"},
                                                           {".ico", "image/x-icon"},
                                                           {".woff", "font/woff"},
                                                           {".woff2", "font/woff2"},
                                                           {".ttf", "font/ttf"},
                                                           {".wasm", "application/wasm"},
                                                           {".map", "application/json"},
                                                           {".txt", "text/plain; charset=utf-8"},
                                                           {".pdf", "application/pdf"},
                                                           {".mjs.map", "application/json"}};
  // Only the last suffix counts, in its exact case: "logo.PNG" finds no entry and goes out as
  // application/octet-stream.
  auto it = types.find(p.extension().string());
  return it == types.end() ? "application/octet-stream" : it->second;
}

StaticFiles::StaticFiles(std::optional<fs::path> root) {
  // The root is kept in canonical form because lookup compares resolved paths with it by text. A
  // root that is no directory leaves root_ empty, and lookup then serves nothing.
  if (root && fs::is_directory(*root)) root_ = fs::canonical(*root);
}

std::optional<StaticFile> StaticFiles::lookup(const std::string& target) const {
  if (!root_) return std::nullopt;
  // The query is cut off before decoding, so an encoded "?" stays in the name: "/a%3Fb?x=1"
  // becomes "/a%3Fb" and then "/a?b".
  std::string path = target.substr(0, target.find_first_of("?#"));
  auto decoded = svc::percentDecode(path, false);
  auto serve = [&](const fs::path& p, bool fallback) -> std::optional<StaticFile> {
    std::error_code ec;
    fs::path real = fs::canonical(p, ec);
    if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
    // symbolic links must not lead out of the served tree
    auto rel = real.lexically_relative(*root_);
    // With root /srv/www, a link to /srv/other/x gives "../other/x", whose first part is "..".
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    auto body = readWhole(real);
    if (!body) return std::nullopt;
    return StaticFile{std::move(*body), contentTypeFor(real), fallback};
  };
  bool safe = decoded && decoded->find('\0') == std::string::npos && decoded->find('\\') == std::string::npos;
  if (safe) {
    fs::path rel;
    for (const auto& part : fs::path(*decoded)) {
      // The leading "/" must go: appending an absolute path to root_ would replace the root
      // instead of extending it.
      if (part == "/" || part.empty() || part == ".") continue;
      if (part == "..") {
        safe = false;
        break;
      }
      rel /= part;
    }
    if (safe && !rel.empty()) {
      for (const std::string& suffix : {std::string(), std::string(".html"), std::string("/index.html")}) {
        fs::path candidate = *root_ / rel;
        // += adds text without a separator, so "docs" is tried as "docs", "docs.html" and
        // "docs/index.html". A directory "docs" is no regular file and falls through to the next
        // suffix.
        candidate += suffix;
        if (auto f = serve(candidate, false)) return f;
      }
    }
  }
  return serve(*root_ / "index.html", true);
}

}  // namespace ledgrove::http
