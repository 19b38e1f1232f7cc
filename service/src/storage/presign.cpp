/*
 * Carries a grant out as a signed query string and rebuilds it when the address comes back. Both
 * directions meet in mac: query appends it to the fields it wrote, while verify refills a grant
 * from the decoded parameters, computes it again and compares. The object key is absent from the
 * query, so verify needs it from the path, and a different path fails the comparison. Any field
 * added to the grant has to be handled in all three methods.
 */
#include "storage/presign.h"

#include <openssl/evp.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>

#include "core/util.h"

namespace ledgrove::svc {

namespace {

bool keyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

// Digits only, at most 19 of them: the largest, 9999999999999999999, still fits 64 unsigned bits,
// so the loop cannot wrap.
std::optional<std::uint64_t> parseUnsigned(std::string_view s) {
  if (s.empty() || s.size() > 19) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + std::uint64_t(c - '0');
  }
  return v;
}

}  // namespace

bool isValidObjectKey(std::string_view key) {
  if (key.empty() || key.size() > 512) return false;
  std::size_t start = 0;
  // The <= gives a trailing slash one more round: for "a/" start reaches 2, the size, and the
  // empty segment there is refused.
  while (start <= key.size()) {
    std::size_t end = key.find('/', start);
    if (end == std::string_view::npos) end = key.size();
    std::string_view seg = key.substr(start, end - start);
    if (seg.empty() || seg == "." || seg == "..") return false;
    for (char c : seg)
      if (!keyChar(c)) return false;
    start = end + 1;
  }
  return true;
}

std::string percentEncode(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so a byte above 127 does not index kHex with a negative number; "/" (0x2F) becomes
  // %2F.
  for (unsigned char c : s) {
    if (keyChar(char(c)) || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  // Four characters per started group of three bytes: 32 bytes give 4 * 11 = 44. EVP_EncodeBlock
  // also writes a closing NUL, which lands on the string's own terminator.
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                          int(bytes.size()));
  out.resize(std::size_t(n));
  return out;
}

UrlSigner::UrlSigner(std::string key) : key_(std::move(key)) {
  if (key_.size() < 32) throw std::invalid_argument("object signing key is too short");
}

// One unambiguous text per grant: a JSON array cannot be confused by separators inside values.
std::string UrlSigner::mac(const ObjectGrant& g) const {
  // Order and null matter: an unbound size signs as null, distinct from a bound 0, and rearranging
  // the array voids addresses already issued.
  nlohmann::json canonical =
      nlohmann::json::array({"ledgrove-object-v1", g.method, g.key, g.contentType, g.checksum,
                             g.size ? nlohmann::json(*g.size) : nlohmann::json(nullptr), g.filename, g.expires});
  return base64urlEncode(hmacSha256(key_, canonical.dump(-1, ' ', true)));
}

std::string UrlSigner::query(const ObjectGrant& g) const {
  std::string q = "m=" + g.method + "&exp=" + std::to_string(g.expires);
  // Empty fields are left out and verify leaves them empty, so both sides sign the same array.
  if (!g.contentType.empty()) q += "&ct=" + percentEncode(g.contentType);
  if (!g.checksum.empty()) q += "&sum=" + percentEncode(g.checksum);
  if (g.size) q += "&size=" + std::to_string(*g.size);
  if (!g.filename.empty()) q += "&name=" + percentEncode(g.filename);
  return q + "&sig=" + mac(g);
}

GrantCheck UrlSigner::verify(std::string_view method, std::string_view key, std::string_view query, std::int64_t now) const {
  // The verdict starts as Malformed, which every early return below relies on.
  GrantCheck out;
  if (!isValidObjectKey(key)) return out;
  std::map<std::string, std::string> params;
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return out;
    auto name = percentDecode(pair.substr(0, eq), true);
    auto value = percentDecode(pair.substr(eq + 1), true);
    // a repeated parameter could mean one thing to the signer and another to a reader
    if (!name || !value || !params.emplace(*name, *value).second) return out;
  }
  // The signature covers only these fields, so an extra parameter would pass through unsigned.
  static const std::set<std::string> known = {"m", "exp", "ct", "sum", "size", "name", "sig"};
  for (const auto& [k, _] : params)
    if (!known.count(k)) return out;
  if (!params.count("m") || !params.count("exp") || !params.count("sig")) return out;
  ObjectGrant g;
  g.method = params["m"];
  g.key = std::string(key);
  auto exp = parseUnsigned(params["exp"]);
  if (!exp) return out;
  g.expires = std::int64_t(*exp);
  if (params.count("ct")) g.contentType = params["ct"];
  if (params.count("sum")) g.checksum = params["sum"];
  if (params.count("size")) {
    auto size = parseUnsigned(params["size"]);
    if (!size) return out;
    g.size = *size;
  }
  if (params.count("name")) g.filename = params["name"];
  if (!constantTimeEqual(mac(g), params["sig"])) {
    out.verdict = GrantVerdict::BadSignature;
    return out;
  }
  out.grant = std::move(g);
  // A wrong method is reported ahead of expiry. With expires 1000 the address still holds at 1000
  // and fails at 1001.
  if (out.grant.method != method)
    out.verdict = GrantVerdict::WrongMethod;
  else if (out.grant.expires < now)
    out.verdict = GrantVerdict::Expired;
  else
    out.verdict = GrantVerdict::Ok;
  return out;
}

}  // namespace ledgrove::svc
