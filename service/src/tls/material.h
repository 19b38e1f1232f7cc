#pragma once
// The service's own certificate authority and its loopback server certificate,
// made once in DIR/tls/ and reused; ca.pem is what clients add to their trust.
#include <filesystem>
#include <string>

namespace ledgrove::svc {

struct TlsMaterial {
  std::filesystem::path caCert;      // ca.pem
  std::filesystem::path serverCert;  // server.pem
  std::filesystem::path serverKey;   // server-key.pem (owner-only)
};

// Creates whatever is missing (a new CA also means a new server certificate).
TlsMaterial ensureTlsMaterial(const std::filesystem::path& tlsDir);

}  // namespace ledgrove::svc
