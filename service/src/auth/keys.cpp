/*
 * Makes, loads and writes out RSA keys through OpenSSL, and signs and checks RS256 signatures with
 * them. A key comes from one of the three factories, which throw rather than hand back an empty
 * handle, so the exporting and signing code uses the handle without testing it. Failures while
 * making, writing or signing throw, while a failed check is plain false, so a bad signature is an
 * answer and not an error.
 */
#include "auth/keys.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

#include "core/util.h"

namespace ledgrove::svc {

namespace {
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

std::string bioText(BIO* b) {
  char* data = nullptr;
  long n = BIO_get_mem_data(b, &data);
  // The bytes still belong to the BIO, so they are copied out before the caller's handle frees it.
  return std::string(data, std::size_t(n));
}

}  // namespace

RsaKey RsaKey::generate(int bits) {
  Pkey k(EVP_RSA_gen(unsigned(bits)));
  if (!k) throw std::runtime_error("RSA key generation failed");
  return RsaKey(std::move(k), true);
}

RsaKey RsaKey::fromPrivatePem(const std::string& pem) {
  Bio b(BIO_new_mem_buf(pem.data(), int(pem.size())));
  Pkey k(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr));
  // The PEM reader accepts other key types too, so an elliptic-curve key would parse; the type
  // test turns it away.
  if (!k || EVP_PKEY_base_id(k.get()) != EVP_PKEY_RSA) throw std::runtime_error("not an RSA private key");
  return RsaKey(std::move(k), true);
}

RsaKey RsaKey::fromPublicPem(const std::string& pem) {
  Bio b(BIO_new_mem_buf(pem.data(), int(pem.size())));
  Pkey k(PEM_read_bio_PUBKEY(b.get(), nullptr, nullptr, nullptr));
  if (!k || EVP_PKEY_base_id(k.get()) != EVP_PKEY_RSA) throw std::runtime_error("not an RSA public key");
  return RsaKey(std::move(k), false);
}

std::string RsaKey::privatePem() const {
  Bio b(BIO_new(BIO_s_mem()));
  // No cipher or passphrase is given, so the PEM is unencrypted and fromPrivatePem can read it
  // back.
  if (!PEM_write_bio_PrivateKey(b.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr))
    throw std::runtime_error("cannot write private key");
  return bioText(b.get());
}

std::string RsaKey::publicPem() const {
  Bio b(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_PUBKEY(b.get(), key_.get())) throw std::runtime_error("cannot write public key");
  return bioText(b.get());
}

std::string RsaKey::kid() const {
  unsigned char* raw = nullptr;
  // Given a null pointer, OpenSSL allocates the buffer itself, so it has to go back through
  // OPENSSL_free.
  int n = i2d_PUBKEY(key_.get(), &raw);
  if (n <= 0) throw std::runtime_error("cannot encode public key");
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> der(raw, [](unsigned char* p) { OPENSSL_free(p); });
  std::string bytes(reinterpret_cast<char*>(der.get()), std::size_t(n));
  // Only the public half is hashed, so a private key and its public copy share one kid, which lets
  // a token signed with the first find the second.
  return base64urlEncode(sha256(bytes)).substr(0, 22);
}

std::string rs256Sign(const RsaKey& key, const std::string& data) {
  MdCtx ctx(EVP_MD_CTX_new());
  std::size_t len = 0;
  // The call with a null buffer only asks how much room a signature may need; the second call
  // writes it and sets the true length.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    throw std::runtime_error("signing failed");
  std::string sig(len, '\0');
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
    throw std::runtime_error("signing failed");
  sig.resize(len);
  return sig;
}

bool rs256Verify(const RsaKey& key, const std::string& data, const std::string& signature) {
  MdCtx ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, key.get()) != 1) return false;
  // PKCS#1 v1.5 is what RS256 means; refuse to be talked into anything else
  if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1) return false;
  // OpenSSL reports a mismatch as 0 and some errors as negative values, so only exactly 1 counts
  // as a match.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

}  // namespace ledgrove::svc
