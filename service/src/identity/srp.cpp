/*
 * Does the server's SRP arithmetic on OpenSSL big numbers. makeVerifier turns a password into a
 * salt and verifier; at sign-in a ServerExchange built from that verifier gives out B, then turns
 * the client's A into a session key, under which claimSignature computes the expected proof.
 * Numbers are hashed as paddedBytes, so both ends must pad alike or they reach different keys. The
 * group constants are built once and shared by the calls.
 */
#include "identity/srp.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "core/util.h"

namespace ledgrove::svc::srp {

namespace {

constexpr const char* kN =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF0598DA48361C55D39A69163FA8FD24CF5F"
    "83655D23DCA3AD961C62F356208552BB9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF6955817183995497CEA956AE515D2261898FA0510"
    "15728E5A8AAAC42DAD33170D04507A33A85521ABDF1CBA64ECFB850458DBEF0A8AEA71575D060C7DB3970F85A6E1E4C7"
    "ABF5AE8CDB0933D71E8C94E04A25619DCEE3D2261AD2EE6BF12FFA06D98A0864D87602733EC86A64521F2B18177B200C"
    "BBE117577A615D6C770988C0BAD946E208E24FA074E5AB3143DB5BFCE0FD108E4B82D120A93AD2CAFFFFFFFFFFFFFFFF";

struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

Bn newBn() {
  Bn b(BN_new());
  if (!b) throw std::bad_alloc();
  return b;
}

Bn fromBytes(std::string_view bytes) {
  Bn b(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), nullptr));
  if (!b) throw std::bad_alloc();
  return b;
}

// N and g must exist before k, which hashes both, so k is set in the body. N has its top bit set
// and is hashed with a leading zero byte; g is hashed as the single byte 02.
struct Group {
  Bn N, g, k;
  Group() : N(fromHex(kN)), g(newBn()) {
    BN_set_word(g.get(), 2);
    k = fromBytes(sha256(paddedBytes(N.get()) + paddedBytes(g.get())));
  }
};

// Built on first use; the language makes initialisation of a local static thread-safe, and nothing
// changes it afterwards.
const Group& group() {
  static const Group grp;
  return grp;
}

Ctx ctx() {
  Ctx c(BN_CTX_new());
  if (!c) throw std::bad_alloc();
  return c;
}

Bn modExp(const BIGNUM* base, const BIGNUM* e, BN_CTX* c) {
  Bn r = newBn();
  if (BN_mod_exp(r.get(), base, e, group().N.get(), c) != 1) throw std::runtime_error("modular exponentiation failed");
  return r;
}

}  // namespace

const BIGNUM* groupN() { return group().N.get(); }
const BIGNUM* groupG() { return group().g.get(); }
const BIGNUM* multiplierK() { return group().k.get(); }

// The digits are checked first because BN_hex2bn accepts a leading minus sign and stops quietly at
// the first other character. The length cap bounds the cost of later arithmetic on input from
// outside.
Bn fromHex(std::string_view hex) {
  if (hex.empty() || hex.size() > 2048) return nullptr;
  for (char c : hex)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return nullptr;
  BIGNUM* raw = nullptr;
  std::string text(hex);
  if (BN_hex2bn(&raw, text.c_str()) != int(text.size())) {
    BN_free(raw);
    return nullptr;
  }
  return Bn(raw);
}

std::string toHex(const BIGNUM* n) {
  char* raw = BN_bn2hex(n);
  if (!raw) throw std::bad_alloc();
  std::string out(raw);
  OPENSSL_free(raw);
  for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  // BN_bn2hex pads to whole bytes; the client's hex has no leading zero
  std::size_t start = out.find_first_not_of('0');
  return start == std::string::npos ? "0" : out.substr(start);
}

// 0x7f stays 7f, 0x80 becomes 00 80, and zero, which has no bytes of its own, becomes a single 00.
std::string paddedBytes(const BIGNUM* n) {
  std::string out(std::size_t(BN_num_bytes(n)), '\0');
  BN_bn2bin(n, reinterpret_cast<unsigned char*>(out.data()));
  if (out.empty() || (static_cast<unsigned char>(out[0]) & 0x80)) out.insert(out.begin(), '\0');
  return out;
}

// "region_abc" gives "abc", "a_b_c" gives "b", and an id without an underscore gives an empty
// string.
std::string poolName(std::string_view userPoolId) {
  auto first = userPoolId.find('_');
  if (first == std::string_view::npos) return {};
  auto rest = userPoolId.substr(first + 1);
  return std::string(rest.substr(0, rest.find('_')));
}

// The verifier is g^x mod N, where x hashes the padded salt followed by the hash of pool, user id,
// ":" and password. A change to any of these needs a new verifier.
Verifier makeVerifier(std::string_view pool, std::string_view userId, std::string_view password, std::string saltHex) {
  if (saltHex.empty()) saltHex = hexEncode(randomBytes(16));
  Bn salt = fromHex(saltHex);
  if (!salt) throw std::invalid_argument("salt is not hexadecimal");
  std::string inner = sha256(std::string(pool) + std::string(userId) + ":" + std::string(password));
  Bn x = fromBytes(sha256(paddedBytes(salt.get()) + inner));
  auto c = ctx();
  Bn v = modExp(group().g.get(), x.get(), c.get());
  // toHex may drop leading zeros from a given salt, but x was made from its number, so the stored
  // text still leads to the same x.
  return {toHex(salt.get()), toHex(v.get())};
}

// B is k*v + g^b mod N. The same object must serve publicBHex and sessionKey, since the key
// depends on the b behind the B sent out.
ServerExchange::ServerExchange(const std::string& verifierHex, std::string_view fixedBHex) {
  v_ = fromHex(verifierHex);
  if (!v_) throw std::invalid_argument("verifier is not hexadecimal");
  const Group& grp = group();
  auto c = ctx();
  b_ = fixedBHex.empty() ? fromBytes(randomBytes(128)) : fromHex(fixedBHex);
  if (!b_) throw std::invalid_argument("b is not hexadecimal");
  Bn kv = newBn(), gb = modExp(grp.g.get(), b_.get(), c.get());
  B_ = newBn();
  if (BN_mod_mul(kv.get(), grp.k.get(), v_.get(), grp.N.get(), c.get()) != 1 ||
      BN_mod_add(B_.get(), kv.get(), gb.get(), grp.N.get(), c.get()) != 1)
    throw std::runtime_error("SRP arithmetic failed");
  if (BN_is_zero(B_.get())) throw std::runtime_error("SRP produced B = 0");
}

std::string ServerExchange::publicBHex() const { return toHex(B_.get()); }

std::string ServerExchange::sessionKey(std::string_view aHex) const {
  const Group& grp = group();
  Bn A = fromHex(aHex);
  if (!A) return {};
  auto c = ctx();
  Bn aModN = newBn();
  // A that is 0 mod N would let a client force the key without the password
  if (BN_nnmod(aModN.get(), A.get(), grp.N.get(), c.get()) != 1 || BN_is_zero(aModN.get())) return {};
  Bn u = fromBytes(sha256(paddedBytes(A.get()) + paddedBytes(B_.get())));
  // With u = 0, v^u is 1 and the verifier would drop out of the key.
  if (BN_is_zero(u.get())) return {};
  Bn vu = modExp(v_.get(), u.get(), c.get());
  Bn base = newBn();
  if (BN_mod_mul(base.get(), aModN.get(), vu.get(), grp.N.get(), c.get()) != 1) throw std::runtime_error("SRP arithmetic failed");
  // S is (A * v^u)^b mod N, which a client knowing the password reaches from its own side.
  Bn S = modExp(base.get(), b_.get(), c.get());
  // HKDF with the scrambler u as salt and a fixed context label, first 16 bytes
  std::string prk = hmacSha256(paddedBytes(u.get()), paddedBytes(S.get()));
  // The byte 01 is HKDF's block counter; one block is enough for 16 bytes.
  return hmacSha256(prk, std::string("Caldera Derived Key") + '\x01').substr(0, 16);
}

std::string claimSignature(std::string_view sessionKey, std::string_view pool, std::string_view userId,
                           std::string_view secretBlock, std::string_view timestamp) {
  std::string msg;
  // The fields are joined without separators, so their order and exact text must match the
  // client's.
  msg.append(pool).append(userId).append(secretBlock).append(timestamp);
  std::string mac = hmacSha256(sessionKey, msg);
  // standard Base64 with padding, as the client writes it
  std::string out((mac.size() + 2) / 3 * 4 + 1, '\0');
  // EVP_EncodeBlock also writes a closing NUL: a 32-byte MAC needs 44 characters plus one, and the
  // resize drops the extra.
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(mac.data()),
                          int(mac.size()));
  out.resize(std::size_t(n));
  return out;
}

}  // namespace ledgrove::svc::srp
