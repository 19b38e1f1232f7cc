#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct evp_mac_ctx_st;  // OpenSSL's EVP_MAC_CTX

namespace ledgrove::svc {

std::string base64urlEncode(std::string_view bytes);
std::optional<std::string> base64urlDecode(std::string_view text);
std::string hexEncode(std::string_view bytes);

std::string randomBytes(std::size_t n);      // from the OpenSSL CSPRNG; throws on failure
std::string randomToken(std::size_t bytes);  // base64url of random bytes
std::string uuidV4();

std::string sha256(std::string_view data);
std::string hmacSha256(std::string_view key, std::string_view data);

// HMAC-SHA-256 under one key, set up once: each text signed costs a copy of the prepared
// state rather than a fresh set-up (what signs every continuation token). Safe to share
// between threads.
class HmacSha256 {
 public:
  explicit HmacSha256(std::string_view key);
  ~HmacSha256();
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;
  std::string sign(std::string_view data) const;  // the same bytes as hmacSha256(key, data)

 private:
  ::evp_mac_ctx_st* ready_;
};
bool constantTimeEqual(std::string_view a, std::string_view b);

// ISO-8601 UTC with milliseconds, the form the service issues for createdAt/updatedAt.
std::string isoNow();
std::string isoAt(std::chrono::system_clock::time_point t);
std::int64_t unixNow();

bool isValidUtf8(std::string_view s);

// %XX decoded; nullopt for a "%" not followed by two hex digits. In query strings "+"
// stands for a space, in paths it is itself.
std::optional<std::string> percentDecode(std::string_view s, bool plusIsSpace);

// `s` without the leading and trailing characters of `blanks`.
std::string trim(std::string_view s, std::string_view blanks = " \t\r\n\f\v");

// ASCII letters lower-cased, every other byte as it is.
std::string lowerAscii(std::string_view s);

// Code points of UTF-8 text (continuation bytes not counted).
std::size_t codePoints(std::string_view s);

// A line break or another control character (C0, DEL, C1, the line and paragraph
// separators) in UTF-8 text: what no name or label typed for one line may hold, since
// such text ends up in mail headers and one-line labels.
bool hasControlCharacter(std::string_view s);

// ASCII lower case without surrounding blanks and tabs: header values compared as tokens.
std::string lowerTrim(std::string_view s);

// "a,b,,c" -> {"a", "b", "c"}: the comma-joined lists of claims and command options.
std::vector<std::string> splitCommaList(const std::string& s);

// Files holding secrets are created owner-only before anything is written to them.
void writeSecretFile(const std::filesystem::path& path, std::string_view content);
void writeFile(const std::filesystem::path& path, std::string_view content);
std::optional<std::string> readFile(const std::filesystem::path& path);

}  // namespace ledgrove::svc
