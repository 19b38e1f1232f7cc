// Which reader opens a container, and the one session that carries the limits through every
// reader and every container found inside.
#include "content/container_unpack.h"
#include "content/unpack_session.h"

namespace ledgrove::svc {

namespace fs = std::filesystem;

namespace unpacking {

void UnpackSession::open(const fs::path& file, ContainerFormat format, const std::string& path, int depth,
                         const std::string& name) {
  // place() comes back here with depth + 1 for a container found inside another, so this one check
  // bounds that recursion. With maxDepth 3, depths 0 to 3 open and depth 4 is refused.
  if (depth > limits_.maxDepth) tooDeep();
  switch (format) {
    case ContainerFormat::Archive: readArchive(*this, file, path, depth, false, name); break;
    case ContainerFormat::Compressed: readArchive(*this, file, path, depth, true, name); break;
    case ContainerFormat::Mbox: readMimeMessages(*this, file, true, path, depth); break;
    case ContainerFormat::Eml: readMimeMessages(*this, file, false, path, depth); break;
    case ContainerFormat::Pst: readPst(*this, file, path, depth); break;
    case ContainerFormat::Msg: readMsg(*this, file, path, depth); break;
    case ContainerFormat::None: break;
  }
}

}  // namespace unpacking

std::vector<ExtractedItem> unpackContainer(const fs::path& file, ContainerFormat format, const std::function<fs::path()>& newFile,
                                           const UnpackLimits& limits, const std::string& name, const UnpackProgress& progress) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // A size that can't be read becomes 0; budget() divides by at least 1, so the ratio limit still
  // works.
  unpacking::UnpackSession u(ec ? 0 : size, newFile, limits, progress);
  try {
    u.open(file, format, "", 0, name);
  } catch (...) {
    // The caller gets either the complete list or an exception. On failure the files already kept
    // are deleted here, and the error_code overload keeps a failed delete from replacing the
    // original exception.
    for (const auto& item : u.items) fs::remove(item.file, ec);
    throw;
  }
  return std::move(u.items);
}

}  // namespace ledgrove::svc
