/*
 * Turns a path into a ready data directory and describes the service to its front end. Opening
 * loads the settings and keys from their files, or makes and stores them on first use, so that
 * identifiers and keys stay the same across restarts. Folders are made before the files that go in
 * them. The outputs document is then built from the stored settings and the address the service is
 * reached at.
 */
#include "app/data_dir.h"

#include <sys/stat.h>

#include <stdexcept>

#include "core/util.h"
#include "identity/api.h"

namespace ledgrove::svc {

namespace {
// Each random byte picks a character by its remainder modulo 36, the alphabet's length without its
// terminating zero: byte 37 gives index 1, which is 'b'.
std::string alnum(std::size_t n) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string bytes = randomBytes(n), out;
  for (unsigned char c : bytes) out += kAlphabet[c % 36];
  return out;
}
}  // namespace

DataDir DataDir::open(const std::filesystem::path& rootIn) {
  DataDir d;
  // a mistyped path must not quietly start an empty service somewhere new: only the last
  // folder is made, inside a folder that exists
  const auto parent = std::filesystem::absolute(rootIn).parent_path();
  if (!std::filesystem::is_directory(parent))
    throw std::runtime_error("--data: the folder " + parent.string() + " does not exist");
  std::filesystem::create_directories(rootIn);
  // canonical needs a path that exists, so it has to follow the creation; the stored root is then
  // absolute and free of symbolic links.
  d.root_ = std::filesystem::canonical(rootIn);
  ::chmod(d.root_.c_str(), 0700);
  // a database made before files were created owner-only is brought in line
  for (const char* suffix : {"", "-wal", "-shm"}) ::chmod((d.database().string() + suffix).c_str(), 0600);
  const auto keys = d.root_ / "keys";
  std::filesystem::create_directories(keys);
  ::chmod(keys.c_str(), 0700);

  const auto settingsPath = d.root_ / "service.json";
  nlohmann::json s;
  if (auto text = readFile(settingsPath)) {
    // With exceptions turned off, a failed parse gives a discarded value, which is_object refuses.
    // A damaged file therefore stops the start instead of being overwritten with new identifiers.
    s = nlohmann::json::parse(*text, nullptr, false);
    if (!s.is_object()) throw std::runtime_error("unreadable " + settingsPath.string());
  } else {
    s = {{"region", "us-east-1"},
         {"userPoolId", "us-east-1_" + alnum(9)},  // no "_" inside: the client splits the id at it
         {"userPoolClientId", alnum(26)},
         {"apiKey", "da2-" + alnum(26)}};
    writeSecretFile(settingsPath, s.dump(2) + "\n");
  }
  d.settings_ = {s.value("region", "us-east-1"), s.value("userPoolId", ""), s.value("userPoolClientId", ""),
                 s.value("apiKey", "")};
  // A generated key has 30 characters, 4 of prefix and 26 random ones, so the limit of 20 matters
  // for a file that was edited by hand.
  if (d.settings_.userPoolId.empty() || d.settings_.clientId.empty() || d.settings_.apiKey.size() < 20)
    throw std::runtime_error(settingsPath.string() + " lacks userPoolId, userPoolClientId or apiKey");

  const auto signingPath = keys / "token-signing-key.pem";
  if (auto pem = readFile(signingPath)) {
    d.signingKey_ = RsaKey::fromPrivatePem(*pem);
  } else {
    d.signingKey_ = RsaKey::generate();
    writeSecretFile(signingPath, d.signingKey_->privatePem());
  }
  // A paging key that is missing or shorter than 32 bytes is replaced, whereas damaged settings
  // above are an error. The captcha key follows the same rule.
  const auto pagingPath = keys / "paging.key";
  if (auto k = readFile(pagingPath); k && k->size() >= 32) {
    d.pagingKey_ = *k;
  } else {
    d.pagingKey_ = randomToken(32);
    writeSecretFile(pagingPath, d.pagingKey_);
  }
  const auto captchaPath = keys / "captcha.key";
  if (auto k = readFile(captchaPath); k && k->size() >= 32) {
    d.captchaKey_ = *k;
  } else {
    d.captchaKey_ = randomToken(32);
    writeSecretFile(captchaPath, d.captchaKey_);
  }
  return d;
}

nlohmann::ordered_json buildOutputs(const DataDir& dir, const nlohmann::ordered_json& modelIntrospection,
                                    const std::string& urlIn) {
  std::string url = urlIn;
  while (!url.empty() && url.back() == '/') url.pop_back();
  const std::string suffix = "/graphql";
  if (url.size() < suffix.size() || url.compare(url.size() - suffix.size(), suffix.size(), suffix) != 0) url += suffix;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["version"] = "1.4";
  // the identity API sits beside the data API; the front end copies user_pool_endpoint across
  nlohmann::ordered_json auth = nlohmann::ordered_json::object();
  auth["aws_region"] = dir.settings().region;
  auth["user_pool_id"] = dir.settings().userPoolId;
  auth["user_pool_client_id"] = dir.settings().clientId;
  auth["user_pool_endpoint"] = url.substr(0, url.size() - suffix.size()) + "/identity/";
  auth["username_attributes"] = nlohmann::ordered_json::array({"email"});
  auth["user_verification_types"] = nlohmann::ordered_json::array({"email"});
  auth["password_policy"] = {{"min_length", kMinPasswordLength},
                             {"require_lowercase", false},
                             {"require_numbers", false},
                             {"require_symbols", false},
                             {"require_uppercase", false}};
  auth["unauthenticated_identities_enabled"] = false;
  out["auth"] = std::move(auth);
  nlohmann::ordered_json data = nlohmann::ordered_json::object();
  data["url"] = url;
  data["aws_region"] = dir.settings().region;
  data["default_authorization_type"] = "AMAZON_COGNITO_USER_POOLS";
  data["authorization_types"] = nlohmann::ordered_json::array({"API_KEY"});
  data["api_key"] = dir.settings().apiKey;
  data["model_introspection"] = modelIntrospection;
  out["data"] = std::move(data);
  return out;
}

}  // namespace ledgrove::svc
