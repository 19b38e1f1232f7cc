#pragma once
// Time-based one-time codes for the second factor (HMAC-SHA-1, 30-second steps, six
// digits), and the sealing of their shared secrets at rest with the identity key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ledgrove::svc::totp {

constexpr std::int64_t kStepSeconds = 30;
constexpr std::size_t kSecretBytes = 20;

std::string base32Encode(std::string_view bytes);                // RFC 4648 alphabet, no padding
std::optional<std::string> base32Decode(std::string_view text);  // case-insensitive, padding and spaces ignored

// The code of one time step (RFC 4226 dynamic truncation, six digits).
std::string codeAt(std::string_view secret, std::int64_t step);
inline std::int64_t stepAt(std::int64_t unixSeconds) { return unixSeconds / kStepSeconds; }

// The step a code belongs to when it matches the current step or one either side and
// is later than `lastUsedStep`; a code once accepted is never accepted again.
std::optional<std::int64_t> acceptCode(std::string_view secret, const std::string& code, std::int64_t now,
                                       std::int64_t lastUsedStep);

// AES-256-GCM under a 32-byte key, bound to `context` (the user it belongs to), as
// base64url text; open() gives nullopt for anything tampered with or sealed elsewhere.
std::string seal(std::string_view key, std::string_view context, std::string_view plaintext);
std::optional<std::string> open(std::string_view key, std::string_view context, std::string_view sealed);

}  // namespace ledgrove::svc::totp
