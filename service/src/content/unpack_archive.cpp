// Archives through libarchive: ZIP, tar, 7z and RAR, compressed or not, and single gzip,
// bzip2 or xz streams.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cctype>

#include "content/unpack_session.h"
#include "core/util.h"

namespace ledgrove::svc::unpacking {

namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

// A compressed file's one item is named after it, without the compression's extension.
std::string decompressedName(const std::string& name) {
  const std::string ext = extensionOf(name);
  std::string out = name;
  if (ext == "gz" || ext == "bz2" || ext == "xz" || ext == "lzma" || ext == "z") out = name.substr(0, name.rfind('.'));
  return trim(out).empty() ? "data" : out;
}

// An entry name that would climb out of, or start above, the archive's own root.
bool unsafeEntryPath(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return true;
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') return true;
  if (path.find('\0') != std::string::npos) return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find_first_of("/\\", start);
    const std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part == "..") return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

bool mentionsPassword(const std::string& reason) {
  return lowerAscii(reason).find("passphrase") != std::string::npos || lowerAscii(reason).find("encrypt") != std::string::npos;
}

// False when a single compressed stream was an empty tar and nothing was read.
bool readEntries(UnpackSession& session, const fs::path& file, const std::string& prefix, int depth, bool single, bool rawOnly,
                 const std::string& name) {
  std::unique_ptr<archive, ArchiveFree> a(archive_read_new());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_filter_bzip2(a.get());
  archive_read_support_filter_xz(a.get());
  archive_read_support_filter_lzma(a.get());
  if (!rawOnly) archive_read_support_format_tar(a.get());
  if (single) {
    archive_read_support_format_raw(a.get());
  } else {
    archive_read_support_format_zip(a.get());
    archive_read_support_format_7zip(a.get());
    archive_read_support_format_rar(a.get());
    archive_read_support_format_rar5(a.get());
  }
  if (archive_read_open_filename(a.get(), file.c_str(), 64 * 1024) != ARCHIVE_OK)
    throw UnpackRefused("failed", std::string("the archive could not be opened: ") + archive_error_string(a.get()));
  // Every compression layer past the container's own is one more level of nesting.
  const int layers = archive_filter_count(a.get()) - 1;
  const int inner = depth + std::max(0, layers - 1);
  if (inner > session.limits().maxDepth) session.tooDeep();
  archive_entry* entry = nullptr;
  std::vector<char> buf(64 * 1024);
  bool headers = false;
  int r;
  while ((r = archive_read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    headers = true;
    std::string entryPath;
    if (archive_format(a.get()) == ARCHIVE_FORMAT_RAW) {
      entryPath = decompressedName(baseName(name));
    } else {
      const char* utf8 = archive_entry_pathname_utf8(entry);
      const char* raw = archive_entry_pathname(entry);
      entryPath = cleanText(utf8 ? utf8 : raw ? raw : "", false);
      if (unsafeEntryPath(entryPath))
        throw UnpackRefused("failed", "the archive holds an entry with an unsafe path: " + entryPath);
      while (entryPath.rfind("./", 0) == 0) entryPath.erase(0, 2);
    }
    // folders, links and devices hold no record; a tar hard link's bytes are its target's
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry)) continue;
    if (entryPath.empty()) continue;
    session.countItem();
    if (archive_entry_is_encrypted(entry))
      throw UnpackRefused("unsupported-format", "the archive is password-protected: " + entryPath);
    ExtractedItem item;
    item.name = baseName(entryPath);
    item.contentType = typeFromName(item.name);
    item.file = session.newFile();
    item.threadMeta = {{"zipPath", prefix + entryPath}};
    try {
      ItemWriter out(item.file);
      for (;;) {
        const la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
        if (n < 0) {
          const char* why = archive_error_string(a.get());
          const std::string reason = why ? why : "";
          if (mentionsPassword(reason))
            throw UnpackRefused("unsupported-format", "the archive is password-protected: " + entryPath);
          throw UnpackRefused("failed", "the archive is damaged at " + entryPath + ": " + reason);
        }
        if (n == 0) break;
        session.budget(std::uint64_t(n));
        out.write(buf.data(), std::size_t(n));
      }
      item.size = out.size();
      item.sha256Hex = out.finish();
    } catch (...) {
      std::error_code ec;
      fs::remove(item.file, ec);
      throw;
    }
    session.place(std::move(item), prefix + entryPath, inner);
  }
  if (r == ARCHIVE_EOF && single && !rawOnly && !headers) return false;
  if (r != ARCHIVE_EOF) {
    const char* why = archive_error_string(a.get());
    const std::string reason = why ? why : "unreadable";
    if (mentionsPassword(reason)) throw UnpackRefused("unsupported-format", "the archive is password-protected");
    throw UnpackRefused("failed", "the archive is damaged: " + reason);
  }
  return true;
}

}  // namespace

// `single` is one compressed stream, which is a tar archive or else one file named after the
// container. A stream that reads as a tar with no entry at all (a disk image or dump starting
// with zero blocks) is that one file.
void readArchive(UnpackSession& session, const fs::path& file, const std::string& prefix, int depth, bool single,
                 const std::string& name) {
  if (!readEntries(session, file, prefix, depth, single, false, name))
    readEntries(session, file, prefix, depth, single, true, name);
}

}  // namespace ledgrove::svc::unpacking
