// The service's CA and server certificate across restarts: kept while good, renewed
// when close to expiry or not signed by the CA that clients were told to trust.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <functional>
#include <memory>

#include "fixture.h"
#include "tls/material.h"

namespace ledgrove::svctest {
namespace {

namespace fs = std::filesystem;

// One deleter for the three OpenSSL types used here, chosen by overload, so every early return
// from a failed ASSERT still frees them.
struct Free {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
  void operator()(X509* p) const { X509_free(p); }
  void operator()(BIO* p) const { BIO_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

// A file that cannot be read becomes empty text, which the parsers below turn into a null pointer.
std::string read(const fs::path& p) { return svc::readFile(p).value_or(""); }

// Returns null when the text holds no certificate, so callers assert on the result before using
// it. The BIO reads pem in place without copying; it is gone before pem can be.
Cert certFrom(const std::string& pem) {
  std::unique_ptr<BIO, Free> b(BIO_new_mem_buf(pem.data(), int(pem.size())));
  return Cert(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
}

Key keyFrom(const std::string& pem) {
  std::unique_ptr<BIO, Free> b(BIO_new_mem_buf(pem.data(), int(pem.size())));
  return Key(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr));
}

// Runs write against a memory BIO and returns what it wrote. The data pointer belongs to the BIO,
// so the text is copied into the string before the BIO is freed.
template <class Write>
std::string pemOf(Write write) {
  std::unique_ptr<BIO, Free> b(BIO_new(BIO_s_mem()));
  write(b.get());
  char* d = nullptr;
  long n = BIO_get_mem_data(b.get(), &d);
  return std::string(d, std::size_t(n));
}

// A bare server certificate (no key identifiers) for `issuerName`, signed by `signer`.
void writeServerCert(const fs::path& dir, X509_NAME* issuerName, EVP_PKEY* signer, long days) {
  Key key(EVP_EC_gen("P-256"));
  Cert c(X509_new());
  // X.509 versions count from zero, so 2 means version 3.
  X509_set_version(c.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), 7);
  // Starts an hour ago, so the certificate is already valid and only the days left decide.
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), days * 24 * 3600);
  X509_set_pubkey(c.get(), key.get());
  X509_NAME_add_entry_by_txt(X509_get_subject_name(c.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // The issuer's name and the signing key are separate arguments, which lets a case put our CA's
  // name on a stranger's signature.
  X509_set_issuer_name(c.get(), issuerName);
  // Signing comes last because it covers all the fields set above. X509_sign returns 0 on failure,
  // and the ASSERT leaves only this helper, not the calling test.
  ASSERT_GT(X509_sign(c.get(), signer, EVP_sha256()), 0);
  svc::writeFile(dir / "server.pem", pemOf([&](BIO* b) { PEM_write_bio_X509(b, c.get()); }));
  svc::writeFile(dir / "server-key.pem",
                 pemOf([&](BIO* b) { PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); }));
}

// Checks the signature alone, not names or dates. Errors can be negative, hence the comparison
// with exactly 1.
bool signedBy(X509* cert, X509* ca) { return X509_verify(cert, X509_get0_pubkey(ca)) == 1; }

// X509_cmp_time returns 0 on error, so an unreadable date counts as not valid long enough.
bool validBeyond(X509* cert, long days) {
  std::time_t at = std::time(nullptr) + days * 24 * 3600;
  return X509_cmp_time(X509_get0_notAfter(cert), &at) > 0;
}

TEST(TlsMaterial, ARestartKeepsTheCaAndTheServerCertificate) {
  TempDir dir;
  const auto m = svc::ensureTlsMaterial(dir.path() / "tls");
  // The checks below rely on this order: 0 is the CA certificate, 2 the server certificate, 3 its
  // key.
  const fs::path files[] = {m.caCert, dir.path() / "tls" / "ca-key.pem", m.serverCert, m.serverKey};
  std::vector<std::string> before;
  for (const auto& f : files) before.push_back(read(f));
  // Stands for the restart: a second call on the same directory must leave all four files byte for
  // byte the same.
  svc::ensureTlsMaterial(dir.path() / "tls");
  for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(read(files[i]), before[i]) << files[i];
  auto ca = certFrom(before[0]), server = certFrom(before[2]);
  ASSERT_TRUE(ca && server);
  EXPECT_TRUE(signedBy(server.get(), ca.get()));
  EXPECT_EQ(X509_check_private_key(server.get(), keyFrom(before[3]).get()), 1);
  // Exactly owner read and write; the mask leaves out special bits such as setuid.
  EXPECT_EQ(fs::status(m.serverKey).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(TlsMaterial, RenewsAServerCertificateCloseToExpiryOrFromAnotherCa) {
  TempDir other;
  svc::ensureTlsMaterial(other.path() / "tls");
  struct Case {
    const char* name;
    // Damages or replaces files in a directory that ensureTlsMaterial has already filled, using
    // the CA it made there.
    std::function<void(const fs::path& tls, X509* ca, EVP_PKEY* caKey)> plant;
    bool renewed;
  };
  // Ten days left must renew and forty must not, so the threshold lies between the two.
  const Case cases[] = {
      {"ten days left",
       [](const fs::path& tls, X509* ca, EVP_PKEY* caKey) { writeServerCert(tls, X509_get_subject_name(ca), caKey, 10); }, true},
      {"forty days left",
       [](const fs::path& tls, X509* ca, EVP_PKEY* caKey) { writeServerCert(tls, X509_get_subject_name(ca), caKey, 40); }, false},
      {"another data directory's certificate",
       [&](const fs::path& tls, X509*, EVP_PKEY*) {
         fs::copy_file(other.path() / "tls" / "server.pem", tls / "server.pem", fs::copy_options::overwrite_existing);
         // The key is copied along with its certificate, so the pair matches and only the foreign
         // CA is wrong.
         fs::copy_file(other.path() / "tls" / "server-key.pem", tls / "server-key.pem", fs::copy_options::overwrite_existing);
       },
       true},
      // same issuer name as ours and nothing else to tell them apart but the signature
      {"signed by another key under our CA's name",
       [](const fs::path& tls, X509* ca, EVP_PKEY*) {
         Key stranger(EVP_EC_gen("P-256"));
         // With 300 days to run, expiry cannot be what triggers the renewal.
         writeServerCert(tls, X509_get_subject_name(ca), stranger.get(), 300);
       },
       true},
      {"a key that is not the certificate's",
       [](const fs::path& tls, X509*, EVP_PKEY*) {
         Key stray(EVP_EC_gen("P-256"));
         svc::writeFile(tls / "server-key.pem",
                        pemOf([&](BIO* b) { PEM_write_bio_PrivateKey(b, stray.get(), nullptr, nullptr, 0, nullptr, nullptr); }));
       },
       true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path tls = dir.path() / "tls";
    const auto m = svc::ensureTlsMaterial(tls);
    auto ca = certFrom(read(m.caCert));
    auto caKey = keyFrom(read(tls / "ca-key.pem"));
    ASSERT_TRUE(ca && caKey) << c.name;
    c.plant(tls, ca.get(), caKey.get());
    // Read after planting. In the stray key case this is still the original certificate, so that
    // case demands a new certificate, not just a new key.
    const std::string planted = read(m.serverCert);
    svc::ensureTlsMaterial(tls);
    // The CA must survive every case, because clients already trust it; renewal may touch only the
    // server's pair.
    EXPECT_EQ(read(m.caCert), pemOf([&](BIO* b) { PEM_write_bio_X509(b, ca.get()); })) << c.name;
    const std::string now = read(m.serverCert);
    EXPECT_EQ(now != planted, c.renewed) << c.name;
    auto server = certFrom(now);
    ASSERT_TRUE(server) << c.name;
    // The kept certificate has forty days left and would fail the 300-day check below.
    if (!c.renewed) continue;
    EXPECT_TRUE(signedBy(server.get(), ca.get())) << c.name;
    EXPECT_TRUE(validBeyond(server.get(), 300)) << c.name;
    EXPECT_EQ(X509_check_private_key(server.get(), keyFrom(read(m.serverKey)).get()), 1) << c.name;
  }
}

}  // namespace
}  // namespace ledgrove::svctest
