/*
 * Encodes and decodes text, hashes and signs bytes, draws random values, formats times, and reads
 * and writes whole files. The functions stand alone and keep no state between calls, apart from
 * the OpenSSL algorithm handles, which are looked up on first use and kept for the life of the
 * process. Digests and random bytes come back raw, so a caller who needs text passes them through
 * the hex or base64url encoder, as the token and UUID makers do. Malformed input to a decoder
 * gives an empty optional, while a failing crypto call throws.
 */
#include "core/util.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace ledgrove::svc {

namespace {
// A character's position is its 6-bit value; the decoder computes the same mapping by ranges, so
// the two must change together.
constexpr char kB64Url[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
}

// Writes no "=" padding: one leftover byte gives two characters and two give three, so "M" (0x4D)
// becomes "TQ". The casts to uint8_t keep bytes from 0x80 up from sign-extending into their
// neighbours.
std::string base64urlEncode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
    out += kB64Url[(v >> 18) & 63];
    out += kB64Url[(v >> 12) & 63];
    out += kB64Url[(v >> 6) & 63];
    out += kB64Url[v & 63];
  }
  if (i + 1 == bytes.size()) {
    std::uint32_t v = std::uint8_t(bytes[i]) << 16;
    out += kB64Url[(v >> 18) & 63];
    out += kB64Url[(v >> 12) & 63];
  } else if (i + 2 == bytes.size()) {
    std::uint32_t v = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
    out += kB64Url[(v >> 18) & 63];
    out += kB64Url[(v >> 12) & 63];
    out += kB64Url[(v >> 6) & 63];
  }
  return out;
}

std::optional<std::string> base64urlDecode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
  };
  // One character left over carries 6 bits, too few for a byte, so no encoder output has such a
  // length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    // Old bits are left to fall off the top of acc; only the lowest `bits` of them are still
    // waiting to be written. "TQ" yields "M" with four zero bits over, whereas "TR" leaves 0001
    // and is refused below.
    acc = (acc << 6) | std::uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((acc >> bits) & 0xFF);
    }
  }
  // leftover bits must be zero, so every text has exactly one decoding
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string hexEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  // RAND_bytes counts in int, so n must fit one.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
    throw std::runtime_error("random generator failed");
  return out;
}

// The argument counts random bytes, not characters: 32 bytes give a token of 43 characters.
std::string randomToken(std::size_t bytes) { return base64urlEncode(randomBytes(bytes)); }

std::string uuidV4() {
  std::string b = randomBytes(16);
  // Sets the version nibble to 4 and, on the next line, the top two bits of byte 8 to the variant
  // 10: 0xAB becomes 0x4B, 0xFF becomes 0xBF. The other 122 bits stay random.
  b[6] = char((std::uint8_t(b[6]) & 0x0F) | 0x40);
  b[8] = char((std::uint8_t(b[8]) & 0x3F) | 0x80);
  std::string h = hexEncode(b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

// Returns the 32 raw bytes, not hex.
std::string sha256(std::string_view data) {
  // found once: looking the algorithm up is most of the cost of hashing a short text
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!algorithm || !EVP_Digest(data.data(), data.size(), md, &len, algorithm, nullptr))
    throw std::runtime_error("SHA-256 failed");
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string hmacSha256(std::string_view key, std::string_view data) {
  // found once, as for sha256
  static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(algorithm ? EVP_MAC_CTX_new(algorithm) : nullptr,
                                                                &EVP_MAC_CTX_free);
  // A mutable array because the OpenSSL parameter takes a char*; the size 0 passed with it means
  // "measure the string". It must outlive the init call that reads it.
  char digest[] = "SHA2-256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
  unsigned char md[EVP_MAX_MD_SIZE];
  std::size_t len = 0;
  if (!ctx || !EVP_MAC_init(ctx.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(), params) ||
      !EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) ||
      !EVP_MAC_final(ctx.get(), md, &len, sizeof md))
    throw std::runtime_error("HMAC failed");
  return std::string(reinterpret_cast<char*>(md), len);
}

// Does the key set-up once, so that signing many texts with one key does not repeat it.
HmacSha256::HmacSha256(std::string_view key) {
  static EVP_MAC* const algorithm = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  char digest[] = "SHA2-256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
  ready_ = algorithm ? EVP_MAC_CTX_new(algorithm) : nullptr;
  if (!ready_ || !EVP_MAC_init(ready_, reinterpret_cast<const unsigned char*>(key.data()), key.size(), params)) {
    // The destructor does not run when a constructor throws, so the context is released by hand;
    // freeing null is harmless.
    EVP_MAC_CTX_free(ready_);
    throw std::runtime_error("HMAC set-up failed");
  }
}

HmacSha256::~HmacSha256() { EVP_MAC_CTX_free(ready_); }

std::string HmacSha256::sign(std::string_view data) const {
  // Works on a duplicate, which leaves ready_ in its freshly keyed state for the next call;
  // finishing ready_ itself would spoil it.
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(EVP_MAC_CTX_dup(ready_), &EVP_MAC_CTX_free);
  unsigned char md[EVP_MAX_MD_SIZE];
  std::size_t len = 0;
  if (!ctx || !EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) ||
      !EVP_MAC_final(ctx.get(), md, &len, sizeof md))
    throw std::runtime_error("HMAC failed");
  return std::string(reinterpret_cast<char*>(md), len);
}

// The time taken does not show where the contents first differ. Unequal lengths return at once, so
// the length is not hidden.
bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string isoNow() { return isoAt(std::chrono::system_clock::now()); }

// UTC with milliseconds. The fields are zero-padded to fixed widths, so for four-digit years
// sorting the texts sorts the times.
std::string isoAt(std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec, int(ms));
  return buf;
}

std::int64_t unixNow() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// The lead byte tells how many continuation bytes follow (n) and gives the top bits of the code
// point; each continuation adds six. C0 80 decodes to 0, which one byte could hold, so it is
// refused as overlong. A sequence cut off by the end of the text is invalid, and empty text is
// valid.
bool isValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = s[i];
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      n = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3;
      cp = c & 0x07;
    } else
      return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      unsigned char cc = s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // overlong forms, surrogates and values past U+10FFFF are not UTF-8
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

void writeSecretFile(const std::filesystem::path& path, std::string_view content) {
  // The mode given to open counts only when the file is created; the fchmod after it is there for
  // a file that already exists.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  ::fchmod(fd, 0600);
  std::size_t off = 0;
  while (off < content.size()) {
    // write may take fewer bytes than asked, so the loop goes on from the offset reached.
    ssize_t w = ::write(fd, content.data() + off, content.size() - off);
    if (w <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path.string());
    }
    off += std::size_t(w);
  }
  // Some file systems report a failed write only at close, so its result counts as well.
  if (::close(fd) != 0) throw std::runtime_error("cannot write " + path.string());
}

void writeFile(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), std::streamsize(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// An empty file gives an empty string; nullopt means it could not be opened.
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Empty pieces are dropped but blanks are kept: "a,, b," gives "a" and " b".
std::vector<std::string> splitCommaList(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    auto end = s.find(',', start);
    if (end == std::string::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Refuses a "%" without two hex digits after it. "%2B" gives a plus sign whatever plusIsSpace
// says, since only a literal "+" is turned into a space. The result may hold any byte, NUL
// included, so check it before use as text.
std::optional<std::string> percentDecode(std::string_view s, bool plusIsSpace) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int a = hex(s[i + 1]), b = hex(s[i + 2]);
      if (a < 0 || b < 0) return std::nullopt;
      out += char(a * 16 + b);
      i += 2;
    } else if (s[i] == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string trim(std::string_view s, std::string_view blanks) {
  auto a = s.find_first_not_of(blanks);
  if (a == std::string_view::npos) return {};
  auto b = s.find_last_not_of(blanks);
  return std::string(s.substr(a, b - a + 1));
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, hence the cast for bytes from 0x80 up.
  for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::size_t codePoints(std::string_view s) {
  std::size_t n = 0;
  // Counts the bytes that are not continuations, so "é" (C3 A9) counts once; the number is right
  // only for valid UTF-8.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Tabs and line breaks count as control characters too. The multi-byte ones are matched on their
// UTF-8 bytes, and `next` is 0 at the end of the text, so a trailing C2 matches nothing.
bool hasControlCharacter(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return true;
    const auto next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return true;  // U+0080..U+009F
    if (c == 0xE2 && next == 0x80 && i + 2 < s.size() && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9'))
      return true;  // U+2028, U+2029
  }
  return false;
}

// Strips spaces and tabs only; a line break at either end stays.
std::string lowerTrim(std::string_view s) {
  auto a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t");
  std::string out = a == std::string_view::npos ? std::string() : std::string(s.substr(a, b - a + 1));
  for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace ledgrove::svc
