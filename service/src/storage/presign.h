#pragma once
// Pre-signed object addresses: every fact the storage endpoint will enforce (method,
// object key, content type, checksum, size, expiry, download name) is carried in the
// query and covered by one HMAC-SHA256 signature, so the endpoint keeps no session.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ledgrove::svc {

struct ObjectGrant {
  std::string method;                 // "PUT" or "GET"
  std::string key;                    // the service-chosen object key, e.g. tenant/T/files/F
  std::string contentType;            // PUT: the Content-Type the upload must carry ("" = not bound); GET: served type
  std::string checksum;               // PUT: standard Base64 SHA-256 the body must have ("" = not bound)
  std::optional<std::uint64_t> size;  // PUT: exact body size, 0 included (none = not bound)
  std::string filename;               // GET: the name offered in Content-Disposition
  std::int64_t expires = 0;           // unix seconds; the address is refused after this
};

enum class GrantVerdict { Ok, Malformed, BadSignature, WrongMethod, Expired };

struct GrantCheck {
  GrantVerdict verdict = GrantVerdict::Malformed;
  ObjectGrant grant;  // filled when the signature holds
};

// Object keys are segments of [A-Za-z0-9._-] joined by "/", no empty, "." or ".." segment.
bool isValidObjectKey(std::string_view key);

std::string percentEncode(std::string_view s);
std::string base64Encode(std::string_view bytes);  // standard alphabet with padding

class UrlSigner {
 public:
  explicit UrlSigner(std::string key);
  // The query string (without "?") for a grant.
  std::string query(const ObjectGrant& grant) const;
  // Checks an address as it arrives: the key from the path, the raw query, the HTTP method used.
  GrantCheck verify(std::string_view method, std::string_view key, std::string_view query, std::int64_t now) const;

 private:
  std::string mac(const ObjectGrant& grant) const;
  std::string key_;
};

}  // namespace ledgrove::svc
