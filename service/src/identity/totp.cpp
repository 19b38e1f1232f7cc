/*
 * Makes and checks one-time codes, converts secrets to and from Base32, and encrypts them for
 * storage. acceptCode tries codeAt for the steps around the present and returns the one that
 * matched, but records nothing; the caller must store that step, or the same code would pass
 * again. seal and open are inverses only under the same key and context.
 */
#include "identity/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <memory>
#include <stdexcept>

#include "core/util.h"

namespace ledgrove::svc::totp {

namespace {

constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// These sizes fix the layout of sealed text, nonce first and tag last; changing either makes text
// already stored unreadable.
constexpr std::size_t kNonceBytes = 12, kTagBytes = 16;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

// Bits gather in `buffer` and leave from the top in groups of five. The byte 0x66 gives 01100,
// "M", and the remaining 110 is filled with zeros to 11000, "Y".
std::string base32Encode(std::string_view in) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (unsigned char c : in) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 5) {
      out += kAlphabet[(buffer >> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) out += kAlphabet[(buffer << (5 - bits)) & 31];
  return out;
}

// Reverses base32Encode: "MY" gives ten bits, of which the first eight are 0x66 and the last two
// are dropped as fill. A character outside the alphabet, such as "1", gives nullopt.
std::optional<std::string> base32Decode(std::string_view in) {
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char raw : in) {
    if (raw == '=' || raw == ' ') continue;
    char c = raw >= 'a' && raw <= 'z' ? char(raw - 'a' + 'A') : raw;
    int v = c >= 'A' && c <= 'Z' ? c - 'A' : c >= '2' && c <= '7' ? c - '2' + 26 : -1;
    if (v < 0) return std::nullopt;
    buffer = (buffer << 5) | unsigned(v);
    bits += 5;
    if (bits >= 8) {
      out += char((buffer >> (bits - 8)) & 0xff);
      bits -= 8;
    }
  }
  return out;
}

std::string codeAt(std::string_view secret, std::int64_t step) {
  unsigned char counter[8];
  // The counter is hashed as eight bytes, most significant first, so it is filled from the end.
  for (int i = 7; i >= 0; --i, step >>= 8) counter[i] = static_cast<unsigned char>(step & 0xff);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (!HMAC(EVP_sha1(), secret.data(), int(secret.size()), counter, sizeof counter, mac, &len) || len != 20)
    throw std::runtime_error("HMAC-SHA-1 failed");
  // The offset is 0 to 15, so the four bytes read end at index 18 at most, within the 20 that were
  // checked for.
  const unsigned offset = mac[19] & 0x0f;
  const std::uint32_t binary = (std::uint32_t(mac[offset] & 0x7f) << 24) | (std::uint32_t(mac[offset + 1]) << 16) |
                               (std::uint32_t(mac[offset + 2]) << 8) | std::uint32_t(mac[offset + 3]);
  std::string code = std::to_string(binary % 1000000);
  // Codes are compared as text, so leading zeros count: 42 becomes "000042".
  return std::string(6 - code.size(), '0') + code;
}

std::optional<std::int64_t> acceptCode(std::string_view secret, const std::string& code, std::int64_t now,
                                       std::int64_t lastUsedStep) {
  if (code.size() != 6 || code.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  // At 95 seconds the current step is 3, so steps 2, 3 and 4 are tried; with lastUsedStep 2, only
  // 3 or 4 can be accepted.
  const std::int64_t current = stepAt(now);
  std::optional<std::int64_t> match;
  // every candidate is computed and compared, so the time taken says nothing about which matched
  for (std::int64_t step = current - 1; step <= current + 1; ++step)
    if (constantTimeEqual(codeAt(secret, step), code) && step > lastUsedStep && !match) match = step;
  return match;
}

std::string seal(std::string_view key, std::string_view context, std::string_view plaintext) {
  if (key.size() != 32) throw std::invalid_argument("the sealing key must be 32 bytes");
  // A fresh nonce for every call, since GCM breaks down when one repeats under a key. Sealing the
  // same text twice therefore gives different results.
  const std::string nonce = randomBytes(kNonceBytes);
  Cipher ctx(EVP_CIPHER_CTX_new());
  std::string out(plaintext.size(), '\0');
  unsigned char tag[kTagBytes];
  int len = 0, tail = 0;
  // The context goes in first with no output buffer, which authenticates it without storing it.
  // The tag exists only after the final step.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(context), int(context.size())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, bytes(plaintext), int(plaintext.size())) !=
          1 ||
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes), tag) != 1)
    throw std::runtime_error("sealing failed");
  return base64urlEncode(nonce + out + std::string(reinterpret_cast<const char*>(tag), kTagBytes));
}

std::optional<std::string> open(std::string_view key, std::string_view context, std::string_view sealedText) {
  auto raw = base64urlDecode(sealedText);
  // The length check also keeps the subtraction for the body from wrapping below zero; exactly 28
  // bytes means an empty plaintext.
  if (key.size() != 32 || !raw || raw->size() < kNonceBytes + kTagBytes) return std::nullopt;
  const std::string_view all(*raw);
  const auto nonce = all.substr(0, kNonceBytes), body = all.substr(kNonceBytes, all.size() - kNonceBytes - kTagBytes);
  std::string tag(all.substr(all.size() - kTagBytes));
  Cipher ctx(EVP_CIPHER_CTX_new());
  std::string out(body.size(), '\0');
  int len = 0, tail = 0;
  // `out` is filled before the tag has been verified in the final step, so it must not be used
  // unless the whole chain succeeds.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(context), int(context.size())) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, bytes(body), int(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagBytes), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1)
    return std::nullopt;
  return out;
}

}  // namespace ledgrove::svc::totp
