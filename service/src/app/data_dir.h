#pragma once
// The data directory named on the command line: database, TLS material, keys and
// the service's own settings, created on first use with owner-only permissions.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "auth/keys.h"

namespace ledgrove::svc {

struct ServiceSettings {
  std::string region;
  std::string userPoolId;
  std::string clientId;
  std::string apiKey;  // the public key the portal ships with; not a secret to the browser
  std::string issuer() const { return "urn:ledgrove:local-identity:" + userPoolId; }
};

class DataDir {
 public:
  static DataDir open(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path database() const { return root_ / "ledgrove.db"; }
  std::filesystem::path tlsDir() const { return root_ / "tls"; }
  const ServiceSettings& settings() const { return settings_; }
  const RsaKey& signingKey() const { return *signingKey_; }
  const std::string& pagingKey() const { return pagingKey_; }
  const std::string& captchaKey() const { return captchaKey_; }

 private:
  DataDir() = default;
  std::filesystem::path root_;
  ServiceSettings settings_;
  std::optional<RsaKey> signingKey_;
  std::string pagingKey_;
  std::string captchaKey_;  // signs the stand-in captcha's tokens
};

// amplify_outputs.json for a service reached at `url` (its origin, or the data URL).
nlohmann::ordered_json buildOutputs(const DataDir& dir, const nlohmann::ordered_json& modelIntrospection, const std::string& url);

}  // namespace ledgrove::svc
