/*
 * Produces minisign key and signature texts from a key pair generated for each signer. The
 * constructor makes the keys and a random key ID, which is written into both the public key line
 * and every signature so that a verifier can match them. sign() makes two signatures, one over the
 * data and one binding the trusted comment to it, and encodes both with base64().
 */
#include "test_signer.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace ledgrove::updater::testing {

std::string base64(std::span<const std::uint8_t> bytes) {
  // The length macro counts a terminating NUL: 64 bytes need 88 characters, so 89 are reserved and
  // the last is dropped below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // drop the terminating NUL
  return out;
}

TestSigner::TestSigner() {
  // sodium_init returns 1 when already initialised, so only negative values are failures. It must
  // run before the key and random calls.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  crypto_sign_keypair(public_key_.data(), secret_key_.data());
  randombytes_buf(key_id_.data(), key_id_.size());
}

// sodium_memzero is not optimised away, as a plain memset before destruction could be.
TestSigner::~TestSigner() { sodium_memzero(secret_key_.data(), secret_key_.size()); }

std::string TestSigner::public_key_line() const {
  std::vector<std::uint8_t> raw{'E', 'd'};
  raw.insert(raw.end(), key_id_.begin(), key_id_.end());
  raw.insert(raw.end(), public_key_.begin(), public_key_.end());
  return base64(raw);
}

std::string TestSigner::public_key_file() const { return "untrusted comment: minisign public key\n" + public_key_line() + "\n"; }

std::string TestSigner::sign(std::span<const std::uint8_t> data, minisign::Algorithm algorithm,
                             const std::string& trusted_comment) const {
  std::array<std::uint8_t, 64> sig{};
  if (algorithm == minisign::Algorithm::prehashed) {
    std::array<std::uint8_t, 64> digest{};
    // Prehashed mode signs the 64-byte BLAKE2b digest instead of the data itself.
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), secret_key_.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, data.data(), data.size(), secret_key_.data());
  }
  // The tag tells the verifier which mode was used: ED for prehashed, Ed for plain.
  std::vector<std::uint8_t> sig_line{'E', algorithm == minisign::Algorithm::prehashed ? std::uint8_t{'D'} : std::uint8_t{'d'}};
  sig_line.insert(sig_line.end(), key_id_.begin(), key_id_.end());
  sig_line.insert(sig_line.end(), sig.begin(), sig.end());

  // The second signature covers the first one followed by the comment, so changing either makes it
  // fail.
  std::vector<std::uint8_t> global_message(sig.begin(), sig.end());
  global_message.insert(global_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr, global_message.data(), global_message.size(), secret_key_.data());

  return "untrusted comment: signature from test key\n" + base64(sig_line) + "\ntrusted comment: " + trusted_comment + "\n" +
         base64(global) + "\n";
}

}  // namespace ledgrove::updater::testing
