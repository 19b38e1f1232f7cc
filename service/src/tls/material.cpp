/*
 * Builds or reloads a local certificate authority and the loopback server certificate it signs,
 * all as PEM files in one directory. ensureTlsMaterial drives the rest: it loads or creates the CA
 * pair, decides whether the server pair still fits that CA, and issues a new one if not. A
 * certificate is assembled in a fixed order: newCert fills the basics, the caller sets the issuer
 * name and extensions, and X509_sign comes last because the signature covers all of it. Failures
 * in the checked steps throw through materialFailure.
 */
#include "tls/material.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <memory>
#include <stdexcept>

#include "core/util.h"

namespace ledgrove::svc {

namespace {

// One deleter for the OpenSSL handle types used here; the overload is picked by pointer type, so
// an early throw still frees whatever was built so far.
struct OpenSslFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
  void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
  void operator()(BIGNUM* p) const { BN_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using Cert = std::unique_ptr<X509, OpenSslFree>;
using Bio = std::unique_ptr<BIO, OpenSslFree>;

[[noreturn]] void materialFailure(const std::string& what) { throw std::runtime_error("TLS material: " + what); }

Key newKey() {
  Key k(EVP_EC_gen("P-256"));
  if (!k) materialFailure("key generation failed");
  return k;
}

// The context gives OpenSSL the two certificates that computed values draw on: "hash" reads the
// subject's public key, "keyid" reads the issuer's key identifier. Both must therefore be set
// before the extension that needs them. X509_add_ext stores a copy, so ext is still freed here.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, OpenSslFree> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
  if (!ext || !X509_add_ext(cert, ext.get(), -1)) materialFailure("cannot add extension");
}

// Returns an unsigned certificate with no issuer yet. The version field counts from zero, so 2
// means X.509 v3, which extensions require.
Cert newCert(EVP_PKEY* subjectKey, const char* cn, long days) {
  Cert c(X509_new());
  if (!c) materialFailure("no memory");
  X509_set_version(c.get(), 2);
  std::string serial = randomBytes(16);
  // With the top bit cleared, 0xFF becomes 0x7F and the serial fits in 16 encoded bytes without a
  // leading zero byte.
  serial[0] = char(std::uint8_t(serial[0]) & 0x7F);  // positive
  std::unique_ptr<BIGNUM, OpenSslFree> bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(serial.data()), 16, nullptr));
  if (!bn || !BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(c.get()))) materialFailure("cannot set serial");
  // Both ends are offsets in seconds from now. Starting an hour back lets a client whose clock
  // runs slightly behind accept a fresh certificate.
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), days * 24 * 3600);
  X509_set_pubkey(c.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(c.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Ledgrove local service"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
  return c;
}

std::string pem(X509* c) {
  Bio b(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(b.get(), c);
  char* d = nullptr;
  // d points into memory the BIO owns, so the text is copied out before b is freed.
  long n = BIO_get_mem_data(b.get(), &d);
  return std::string(d, std::size_t(n));
}

// No cipher is passed, so the key comes out unencrypted; callers store it with writeSecretFile.
std::string pem(EVP_PKEY* k) {
  Bio b(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
  char* d = nullptr;
  long n = BIO_get_mem_data(b.get(), &d);
  return std::string(d, std::size_t(n));
}

Key readKey(const std::filesystem::path& p) {
  auto text = readFile(p);
  if (!text) materialFailure("cannot read " + p.string());
  // The BIO reads text's buffer in place, so text has to outlive it.
  Bio b(BIO_new_mem_buf(text->data(), int(text->size())));
  Key k(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr));
  if (!k) materialFailure("unreadable key " + p.string());
  return k;
}

Cert readCert(const std::filesystem::path& p) {
  auto text = readFile(p);
  if (!text) materialFailure("cannot read " + p.string());
  Bio b(BIO_new_mem_buf(text->data(), int(text->size())));
  Cert c(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
  if (!c) materialFailure("unreadable certificate " + p.string());
  return c;
}

}  // namespace

TlsMaterial ensureTlsMaterial(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  TlsMaterial m{dir / "ca.pem", dir / "server.pem", dir / "server-key.pem"};
  const auto caKeyPath = dir / "ca-key.pem";
  bool newCa = false;
  Key caKey;
  Cert caCert;
  // Both halves are needed to reuse the CA. If either file is absent a new pair is made, while a
  // file that exists but does not parse throws instead of being replaced.
  if (std::filesystem::exists(m.caCert) && std::filesystem::exists(caKeyPath)) {
    caKey = readKey(caKeyPath);
    caCert = readCert(m.caCert);
  } else {
    caKey = newKey();
    caCert = newCert(caKey.get(), "Ledgrove local CA", 3650);
    // A root names itself as issuer.
    X509_set_issuer_name(caCert.get(), X509_get_subject_name(caCert.get()));
    // pathlen:0 lets this CA sign end certificates but no further CA below it.
    addExt(caCert.get(), caCert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExt(caCert.get(), caCert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    // The server certificate's authority key identifier is copied from this one, so the CA must
    // carry it.
    addExt(caCert.get(), caCert.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(caCert.get(), caKey.get(), EVP_sha256())) materialFailure("cannot sign the CA");
    writeSecretFile(caKeyPath, pem(caKey.get()));
    writeFile(m.caCert, pem(caCert.get()));
    newCa = true;
  }
  // A new CA forces a new server certificate, since the old one was signed by another key.
  bool renew = newCa || !std::filesystem::exists(m.serverCert) || !std::filesystem::exists(m.serverKey);
  if (!renew) {
    Cert current = readCert(m.serverCert);
    // renew a month before it runs out, when the CA did not sign it (a name match is not
    // enough), or when the key beside it is not its own (a start cut short between the two)
    time_t soon = time(nullptr) + 30L * 24 * 3600;
    // X509_cmp_time gives 0 on an unparsable date, so that renews too. With 397 days of life, the
    // first call from about day 367 on replaces the certificate.
    renew = X509_cmp_time(X509_get0_notAfter(current.get()), &soon) <= 0 ||
            X509_check_issued(caCert.get(), current.get()) != X509_V_OK ||
            X509_verify(current.get(), X509_get0_pubkey(caCert.get())) != 1 ||
            X509_check_private_key(current.get(), readKey(m.serverKey).get()) != 1;
  }
  if (renew) {
    Key key = newKey();
    Cert cert = newCert(key.get(), "127.0.0.1", 397);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(caCert.get()));
    addExt(cert.get(), caCert.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExt(cert.get(), caCert.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExt(cert.get(), caCert.get(), NID_ext_key_usage, "serverAuth");
    // Clients match the address they dialled against these names, so both loopback forms are
    // listed.
    addExt(cert.get(), caCert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    addExt(cert.get(), caCert.get(), NID_subject_key_identifier, "hash");
    addExt(cert.get(), caCert.get(), NID_authority_key_identifier, "keyid:always");
    if (!X509_sign(cert.get(), caKey.get(), EVP_sha256())) materialFailure("cannot sign the server certificate");
    // The key goes first. If the run stops before the certificate is written, the old certificate
    // no longer matches the key and the next call renews both.
    writeSecretFile(m.serverKey, pem(key.get()));
    writeFile(m.serverCert, pem(cert.get()));
  }
  return m;
}

}  // namespace ledgrove::svc
