/*
 * Serves the page's files from a table of Brotli-compressed assets held in memory. serveAsset
 * reduces an address to a path, resolveAssetPath decodes it and tries several keys in the table,
 * and the match is decompressed and given a content type from its bytes or its name. Failures
 * inside become a plain-text 500 response. The UTF-8 check used for decoding is also offered to
 * other code through isValidUtf8.
 */
#include "assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace ledgrove::shell {
namespace {

// Gives -1 for anything that is not a hex digit, which percentDecodeUtf8 takes as "leave the text
// alone".
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
size_t utf8SequenceLength(std::string_view s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t len;
  uint32_t min;
  uint32_t cp;
  // The lead byte gives the length, its payload bits and the smallest code point that needs this
  // length. For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
  if ((c & 0xe0) == 0xc0) {
    len = 2, min = 0x80, cp = c & 0x1f;
  } else if ((c & 0xf0) == 0xe0) {
    len = 3, min = 0x800, cp = c & 0x0f;
  } else if ((c & 0xf8) == 0xf0) {
    len = 4, min = 0x10000, cp = c & 0x07;
  } else {
    // A continuation byte on its own, or a lead byte of F8 and above, cannot start a sequence.
    return 0;
  }
  // A sequence cut off by the end of the text is invalid; without this check the loop would read
  // past it.
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3f);
  }
  // Refuses overlong forms, values beyond Unicode and surrogates. C0 80, for example, decodes to
  // 0, which is below the 0x80 minimum for two bytes.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

// servedSize must be the exact unpacked size, as it sets the output buffer. Longer data fails in
// the decoder, shorter data in the size comparison, and both throw.
std::string decompress(const context::AssetEntry& entry) {
  std::string out(entry.servedSize, '\0');
  size_t outSize = out.size();
  const auto result =
      BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &outSize, reinterpret_cast<uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || outSize != entry.servedSize) {
    throw std::runtime_error("embedded asset " + std::string(entry.key) + " is corrupt");
  }
  return out;
}

std::string toLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// HTML is recognised by its doctype or one of the tags a document opens with.
bool looksLikeHtml(std::string_view bytes) {
  size_t i = 0;
  // Skips a UTF-8 byte order mark, which isspace would not pass over.
  if (startsWith(bytes, "\xEF\xBB\xBF")) i = 3;
  while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
  // Sixteen bytes are enough: the longest opening has 14, plus one for the character after it.
  const std::string head = toLower(bytes.substr(i, 16));
  static constexpr std::array<std::string_view, 12> kOpenings{
      "<!doctype html", "<html", "<head", "<body", "<script", "<iframe", "<h1", "<div", "<font", "<table", "<title", "<!--"};
  return std::any_of(kOpenings.begin(), kOpenings.end(), [&](std::string_view tag) {
    if (!startsWith(head, tag)) return false;
    // A comment may be followed directly by text, so the end-of-name test does not apply.
    if (tag == "<!--") return true;
    // The tag name must end here: "<htmlish" is not "<html".
    const char next = head.size() > tag.size() ? head[tag.size()] : ' ';
    return next == ' ' || next == '>' || next == '\t' || next == '\n' || next == '\r';
  });
}

struct Signature {
  std::string_view magic;
  size_t offset;
  std::string_view type;
};

std::string_view typeFromSignature(std::string_view bytes) {
  // Patterns containing zero bytes need an explicit length, since a plain literal would end at the
  // first zero.
  static constexpr std::array<Signature, 13> kSignatures{{
      {"\x89PNG\r\n\x1a\n", 0, "image/png"},
      {"\xFF\xD8\xFF", 0, "image/jpeg"},
      {"GIF87a", 0, "image/gif"},
      {"GIF89a", 0, "image/gif"},
      {"WEBP", 8, "image/webp"},
      {"%PDF-", 0, "application/pdf"},
      {"wOFF", 0, "font/woff"},
      {"wOF2", 0, "font/woff2"},
      {std::string_view("\0asm", 4), 0, "application/wasm"},
      {std::string_view("\0\0\1\0", 4), 0, "image/vnd.microsoft.icon"},
      {"PK\x03\x04", 0, "application/zip"},
      {"OTTO", 0, "font/otf"},
      {std::string_view("\0\1\0\0\0", 5), 0, "font/ttf"},
  }};
  for (const auto& sig : kSignatures) {
    // The length test comes first because substr throws when the offset lies beyond the end, as it
    // would for WEBP at 8 in a 4-byte file.
    if (bytes.size() >= sig.offset + sig.magic.size() && bytes.substr(sig.offset, sig.magic.size()) == sig.magic) {
      // "WEBP" at offset 8 counts only inside a RIFF container.
      if (sig.type == "image/webp" && !startsWith(bytes, "RIFF")) continue;
      return sig.type;
    }
  }
  // Tried after the fixed signatures; an empty result sends contentTypeFor on to the file name.
  if (looksLikeHtml(bytes)) return "text/html";
  return {};
}

// Only the last path segment is examined, so the dot in "/v1.2/readme" is not taken for an
// extension. No extension, or one not in the table, means HTML, which suits in-app routes such as
// "/requests/42".
std::string_view typeFromExtension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos) return "text/html";
  // Only the part after the last dot counts: "app.min.JS" gives "js".
  const std::string ext = toLower(name.substr(dot + 1));
  struct Pair {
    std::string_view ext, type;
  };
  static constexpr std::array<Pair, 16> kTypes{{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  }};
  for (const auto& p : kTypes) {
    if (p.ext == ext) return p.type;
  }
  return "text/html";
}

}  // namespace

bool isValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t len = utf8SequenceLength(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Works in two passes because one character may be spread over several escapes: "%C3%A9" first
// becomes two bytes and only then a valid "é".
std::string percentDecodeUtf8(std::string_view text) {
  std::string raw;
  raw.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two more characters after the percent sign. An incomplete or malformed escape such as
    // "%4" or "%zz" is kept as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%2F" this is 2 * 16 + 15 = 47, a slash.
        raw += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    raw += text[i];
  }
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size();) {
    const size_t len = utf8SequenceLength(raw, i);
    if (len == 0) {
      // Each invalid byte becomes one U+FFFD and decoding resumes at the next byte, so the result
      // is always valid UTF-8.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(raw, i, len);
      i += len;
    }
  }
  return out;
}

std::variant<ResolvedAsset, AssetError> resolveAssetPath(const context::AssetTable& table, std::string_view path) {
  // Drops a single trailing slash: "/docs/" becomes "/docs", and "/" becomes empty and so means
  // index.html.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  // Decoding comes before the split into segments, so an escaped slash separates segments just
  // like a plain one.
  std::string decoded = percentDecodeUtf8(path);
  if (decoded.empty()) {
    decoded = "index.html";
  } else if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }

  // Both separators split; empty and "." segments go, ".." stays and so never climbs.
  const auto toKey = [](std::string_view p) {
    std::string key;
    size_t start = 0;
    // The bound is inclusive so that the last segment is handled too; `start` then moves past the
    // end and the loop stops.
    while (start <= p.size()) {
      size_t end = p.find_first_of("/\\", start);
      if (end == std::string_view::npos) end = p.size();
      const std::string_view segment = p.substr(start, end - start);
      if (!segment.empty() && segment != ".") {
        key += '/';
        key += segment;
      }
      start = end + 1;
    }
    return key.empty() ? std::string("/") : key;
  };

  // Tried in this order. "/requests/42" looks for "/requests/42", "/requests/42.html" and
  // "/requests/42/index.html", then falls back to "/index.html", so the page itself can handle its
  // routes.
  const std::array<std::string, 4> candidates{decoded, decoded + ".html", decoded + "/index.html", "index.html"};
  for (const auto& candidate : candidates) {
    const std::string key = toKey(candidate);
    if (const context::AssetEntry* entry = table.find(key)) {
      return ResolvedAsset{key, decompress(*entry)};
    }
  }
  // Reached only when the table lacks even "/index.html".
  return AssetError{"asset not found: " + std::string(path)};
}

// The bytes take precedence over the name, so when "/app.js" falls back to an index.html with an
// HTML opening, it is labelled as HTML. SVG goes by its name because it may open with a comment,
// which the HTML test would accept.
std::string contentTypeFor(std::string_view bytes, std::string_view requestedPath) {
  const bool svgPath = requestedPath.size() >= 4 && toLower(requestedPath.substr(requestedPath.size() - 4)) == ".svg";
  if (!svgPath) {
    const std::string_view sniffed = typeFromSignature(bytes);
    if (!sniffed.empty()) return std::string(sniffed);
  }
  return std::string(typeFromExtension(requestedPath));
}

AssetResponse serveAsset(const context::AssetTable& table, std::string_view address, std::string_view origin) {
  // The query and fragment are cut before the origin, so "/app.js?v=2" is looked up as "/app.js".
  const size_t cut = address.find_first_of("?#");
  if (cut != std::string_view::npos) address = address.substr(0, cut);
  // An address without the origin is taken as a path already.
  if (startsWith(address, origin)) address.remove_prefix(origin.size());

  AssetResponse response{200, {}, std::string(origin), {}};
  try {
    auto resolved = resolveAssetPath(table, address);
    if (auto* error = std::get_if<AssetError>(&resolved)) {
      return AssetResponse{500, "text/plain", std::string(origin), error->message};
    }
    auto& asset = std::get<ResolvedAsset>(resolved);
    const std::string requested = address.empty() ? std::string("index.html") : std::string(address);
    // The type must be worked out before the next line moves the bytes away.
    response.contentType = contentTypeFor(asset.bytes, requested);
    response.body = std::move(asset.bytes);
  } catch (const std::exception& e) {
    // Catches what decompress throws for a damaged asset, so the caller gets a response instead of
    // an exception.
    return AssetResponse{500, "text/plain", std::string(origin), e.what()};
  }
  return response;
}

}  // namespace ledgrove::shell
