#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "updater/result.h"

// Verifier for detached minisign signatures (Ed25519), the format in which
// release installers are signed.
namespace ledgrove::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm {
  plain,      // "Ed": Ed25519 over the file itself
  prehashed,  // "ED": Ed25519 over the file's BLAKE2b-512 digest
};

struct Signature {
  Algorithm algorithm = Algorithm::plain;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;                      // text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted_comment
};

// Accepts the bare base64 key line or the two-line key file whose first
// line is "untrusted comment: ...". An empty text is a configuration error:
// with no key nothing can be trusted.
Result<PublicKey> parse_public_key(std::string_view text);

// The four-line signature file: untrusted comment, signature, trusted
// comment, global signature.
Result<Signature> parse_signature(std::string_view text);

// Both the file signature and the global signature must verify with `key`,
// and the signature's key id must be the key's.
Result<void> verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

}  // namespace ledgrove::updater::minisign
