#pragma once
// RSA keys for signing and checking access tokens (RS256), held by RAII handles.
#include <openssl/evp.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace ledgrove::svc {

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

class RsaKey {
 public:
  static RsaKey generate(int bits = 2048);
  static RsaKey fromPrivatePem(const std::string& pem);
  static RsaKey fromPublicPem(const std::string& pem);
  std::string privatePem() const;
  std::string publicPem() const;
  std::string kid() const;  // derived from the public key, so it names the key stably
  EVP_PKEY* get() const { return key_.get(); }
  bool hasPrivate() const { return hasPrivate_; }

 private:
  explicit RsaKey(Pkey k, bool priv) : key_(std::move(k)), hasPrivate_(priv) {}
  Pkey key_;
  bool hasPrivate_;
};

std::string rs256Sign(const RsaKey& key, const std::string& data);
bool rs256Verify(const RsaKey& key, const std::string& data, const std::string& signature);

}  // namespace ledgrove::svc
