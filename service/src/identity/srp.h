#pragma once
// The server side of the SRP-6a exchange the identity client runs for password sign-in
// (3072-bit group, SHA-256, the client's own padding and key derivation). Only a salt
// and a verifier are ever kept for a user; the password is used once to make them.
#include <openssl/bn.h>

#include <memory>
#include <string>
#include <string_view>

namespace ledgrove::svc::srp {

struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

Bn fromHex(std::string_view hex);    // null when the text is not hexadecimal
std::string toHex(const BIGNUM* n);  // lower-case, no padding
// Big-endian bytes with a leading zero byte when the top bit is set, as the client pads.
std::string paddedBytes(const BIGNUM* n);

// The group: the 3072-bit prime N, the generator g = 2 and the multiplier k = H(N | g).
const BIGNUM* groupN();
const BIGNUM* groupG();
const BIGNUM* multiplierK();

// The part of a pool id after its region, which the client mixes into the password hash.
std::string poolName(std::string_view userPoolId);

struct Verifier {
  std::string saltHex;
  std::string verifierHex;
};
Verifier makeVerifier(std::string_view poolName, std::string_view userId, std::string_view password, std::string saltHex = {});

// One sign-in attempt: the server's secret b and public B for a user's verifier.
class ServerExchange {
 public:
  // b is random unless given (tests only).
  ServerExchange(const std::string& verifierHex, std::string_view fixedBHex = {});
  std::string publicBHex() const;
  // The 16-byte session key for the client's A; empty when A is unacceptable.
  std::string sessionKey(std::string_view aHex) const;

 private:
  Bn v_, b_, B_;
};

// What the client sends back: HMAC-SHA256 under the session key of pool name, user id,
// the secret block and the timestamp, in Base64.
std::string claimSignature(std::string_view sessionKey, std::string_view poolName, std::string_view userId,
                           std::string_view secretBlock, std::string_view timestamp);

}  // namespace ledgrove::svc::srp
