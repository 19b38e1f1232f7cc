/*
 * Checks that a file was signed with a given minisign key. The two parsers turn the key and
 * signature texts into fixed-size fields, and verify then compares the key ids, checks the
 * signature over the file and finally the one over the trusted comment. Callers parse both first
 * and must treat any error as a refusal, whichever step it comes from. Failures are returned as an
 * Error; an empty result from verify means that all the checks passed.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace ledgrove::updater::minisign {
namespace {

// The parsers below use the literal sizes 32 and 64, and this stops the build if libsodium's sizes
// differ from them.
static_assert(crypto_sign_PUBLICKEYBYTES == 32 && crypto_sign_BYTES == 64 && crypto_generichash_BYTES_MAX == 64);

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

Error sig_error(std::string message) { return Error{ErrorCode::signature, std::move(message)}; }

bool sodium_ready() {
  // sodium_init returns 1 when the library was already initialised, so only a negative value is a
  // failure. The static runs it once and remembers the outcome, a failure included.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Lines without their terminators; a trailing "\r" (files edited on
// Windows) is dropped, and trailing blank lines are ignored.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into text, which must outlive them. "a\r\nb\n\n" gives "a", "b" and an empty
  // line, and the last is then dropped. A blank line in the middle stays and counts, so it makes
  // the parsers' line checks fail.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string_view::npos) lines.pop_back();
  return lines;
}

// Decodes standard padded base64 that must yield exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_exact(std::string_view b64, std::size_t size) {
  std::vector<std::uint8_t> out(size + 3);  // room to notice an over-long value
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder stops at the first character that is not base64 and still
  // reports success. Comparing end with the end of the input is what rejects trailing junk.
  if (sodium_base642bin(out.data(), out.size(), b64.data(), b64.size(), nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) !=
          0 ||
      end != b64.data() + b64.size() || len != size)
    return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  if (!sodium_ready()) return sig_error("libsodium failed to initialise");
  auto lines = lines_of(text);
  if (lines.empty()) return Error{ErrorCode::configuration, "no update public key is configured; refusing every installer"};
  // The comment line is optional, so a bare key line works as well. A text with nothing but the
  // comment leaves no lines and fails the next check.
  if (lines.front().starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
  if (lines.size() != 1) return sig_error("public key: expected one base64 key line");

  // The 42 bytes are a 2-byte algorithm tag, an 8-byte key id from offset 2 and the 32-byte key
  // from offset 10.
  auto raw = decode_exact(lines.front(), 2 + 8 + 32);
  if (!raw) return sig_error("public key: not base64 of a 42-byte minisign key");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') return sig_error("public key: unsupported algorithm");
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.size() != 4) return sig_error("signature: expected four lines");
  if (!lines[0].starts_with(kUntrustedPrefix)) return sig_error("signature: first line must be an untrusted comment");
  if (!lines[2].starts_with(kTrustedPrefix)) return sig_error("signature: third line must be a trusted comment");

  auto raw = decode_exact(lines[1], 2 + 8 + 64);
  if (!raw) return sig_error("signature: not base64 of a 74-byte minisign signature");
  Signature sig;
  // The case of the second letter decides what was signed: "Ed" means the file's bytes, "ED" means
  // their hash. Keys carry "Ed" in both cases.
  if ((*raw)[0] == 'E' && (*raw)[1] == 'd')
    sig.algorithm = Algorithm::plain;
  else if ((*raw)[0] == 'E' && (*raw)[1] == 'D')
    sig.algorithm = Algorithm::prehashed;
  else
    return sig_error("signature: unsupported algorithm");
  std::copy_n(raw->begin() + 2, 8, sig.key_id.begin());
  std::copy_n(raw->begin() + 10, 64, sig.signature.begin());

  // The comment must stay exactly as written after the prefix, because verify feeds these bytes
  // into the global signature; trimming a space would make a good signature fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  auto global = decode_exact(lines[3], 64);
  if (!global) return sig_error("signature: global signature is not base64 of 64 bytes");
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  return sig;
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return sig_error("libsodium failed to initialise");
  // The id merely tells which key was used and gives a clearer message than a failed check would.
  // The proof lies in the signature checks that follow.
  if (sig.key_id != key.key_id) return sig_error("signed with a different key than the trusted one");

  bool file_ok = false;
  if (sig.algorithm == Algorithm::prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    // An unkeyed 64-byte BLAKE2b hash; the null key and zero length select that mode.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    file_ok = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data()) == 0;
  } else {
    file_ok = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data()) == 0;
  }
  if (!file_ok) return sig_error("the file's signature does not verify");

  // The trusted comment is only trustworthy if the global signature covers it.
  std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
  // The signed message is the 64 raw signature bytes followed by the comment, so a 20-byte comment
  // gives 84 bytes. This ties the comment to this one signature, and it cannot be moved to
  // another.
  global_message.insert(global_message.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global_message.data(), global_message.size(), key.key.data()) != 0)
    return sig_error("the trusted comment's signature does not verify");
  return {};
}

}  // namespace ledgrove::updater::minisign
