// What a file is: the container format its name, type and first bytes say.
#include "content/container_unpack.h"

#include <algorithm>
#include <fstream>

#include "core/util.h"

namespace ledgrove::svc {

namespace fs = std::filesystem;

namespace unpacking {

// The readers share it (unpack_session.h); it lives here, where the guess reads it first.
std::string extensionOf(const std::string& name) {
  // Only the last dot counts: "backup.tar.GZ" gives "gz". A name without a dot, or ending in one,
  // gives an empty string.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return "";
  return lowerAscii(name.substr(dot + 1));
}

}  // namespace unpacking

namespace {

bool looksLikeHeaders(const std::string& head) {
  // a header name, a colon, on the first line
  const auto colon = head.find(':');
  // The head may end before the first newline; a colon anywhere in it is then accepted.
  const auto eol = head.find('\n');
  if (colon == std::string::npos || colon == 0 || (eol != std::string::npos && colon > eol)) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(head[i]);
    // Only printable ASCII without spaces may precede the colon. "Subject: x" passes, while "Dear
    // Sir: x" fails at its space.
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

}  // namespace

std::string fileHead(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // 512 bytes reach past the tar mark at offsets 257 to 261, the furthest the guess looks. A
  // shorter file gives just its own bytes, and one that can't be opened gives an empty head.
  std::string head(512, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(std::size_t(std::max<std::streamsize>(in.gcount(), 0)));
  return head;
}

FormatGuess guessContainerFormat(const std::string& name, const std::string& contentType, const std::string& head) {
  const std::string ext = unpacking::extensionOf(name);
  const std::string type = lowerAscii(contentType.substr(0, contentType.find(';')));
  // The length is passed explicitly because one of the marks contains a zero byte, where a
  // C-string comparison would stop.
  auto starts = [&](const char* magic, std::size_t n) { return head.size() >= n && head.compare(0, n, magic, n) == 0; };
  const bool zip = starts("PK\x03\x04", 4) || starts("PK\x05\x06", 4);
  const bool tar = head.size() >= 262 && head.compare(257, 5, "ustar") == 0;
  const bool sevenZip = starts("7z\xBC\xAF\x27\x1C", 6);
  const bool rar = starts("Rar!\x1A\x07", 6);
  const bool compressed = starts("\x1F\x8B", 2) || starts("BZh", 3) ||
                          starts(
                              "\xFD"
                              "7zXZ\x00",
                              6);
  const bool ole = starts("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  const bool pst = starts("!BDN", 4);
  FormatGuess g;
  // A name or type alone sets named; the format also needs the bytes to agree. A text file called
  // "a.zip" therefore comes back as named with format None, which callers can tell from an
  // ordinary file.
  auto claim = [&](bool bytesAgree, ContainerFormat f) {
    g.named = true;
    if (bytesAgree) g.format = f;
  };
  // The first branch whose extension or type matches decides, and later ones are not tried even if
  // the bytes disagree. A file with zip bytes but an unrelated name and type matches no branch and
  // stays unnamed.
  if (ext == "zip" || type == "application/zip" || type == "application/x-zip-compressed") {
    claim(zip, ContainerFormat::Archive);
  } else if (ext == "tar" || type == "application/x-tar") {
    // A compressed tarball is often named just .tar, so compressed bytes are accepted here and
    // take the Compressed path.
    if (compressed)
      claim(true, ContainerFormat::Compressed);
    else
      claim(tar, ContainerFormat::Archive);
  } else if (ext == "7z" || type == "application/x-7z-compressed") {
    claim(sevenZip, ContainerFormat::Archive);
  } else if (ext == "rar" || type == "application/vnd.rar" || type == "application/x-rar-compressed" ||
             type == "application/x-rar") {
    claim(rar, ContainerFormat::Archive);
  } else if (ext == "gz" || ext == "tgz" || ext == "bz2" || ext == "tbz" || ext == "tbz2" || ext == "xz" || ext == "txz" ||
             type == "application/gzip" || type == "application/x-gzip" || type == "application/x-bzip2" ||
             type == "application/x-xz" || type == "application/x-compressed-tar") {
    claim(compressed, ContainerFormat::Compressed);
  } else if (ext == "pst" || ext == "ost") {
    claim(pst, ContainerFormat::Pst);
  } else if (ext == "msg") {
    claim(ole, ContainerFormat::Msg);
  } else if (type == "application/vnd.ms-outlook") {
    // one type for both Outlook kinds: the bytes tell a data file from a message
    claim(pst || ole, pst ? ContainerFormat::Pst : ContainerFormat::Msg);
  } else if (ext == "mbox" || type == "application/mbox") {
    claim(head.rfind("From ", 0) == 0, ContainerFormat::Mbox);
  } else if (ext == "eml" || type == "message/rfc822") {
    claim(looksLikeHeaders(head), ContainerFormat::Eml);
  }
  return g;
}

}  // namespace ledgrove::svc
