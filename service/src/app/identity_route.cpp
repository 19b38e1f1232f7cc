/*
 * Builds the identity API from the data directory's keys and settings, and carries HTTP requests
 * to it and its replies back. The operation's name comes from a header and its arguments from the
 * JSON body. Requests refused here get a reply of the same form as the API's own, so one piece of
 * code at the end turns both into a response.
 */
#include "app/identity_route.h"

#include "core/bounded_json.h"
#include "core/util.h"

namespace ledgrove::svc {

namespace bhttp = boost::beast::http;

std::unique_ptr<IdentityApi> makeIdentity(const DataDir& dir, ConnectionPool& pool) {
  const auto keyPath = dir.root() / "keys" / "identity-unknown-login.key";
  std::string key;
  if (auto k = readFile(keyPath); k && k->size() >= 32) {
    key = *k;
  } else {
    key = randomToken(32);
    writeSecretFile(keyPath, key);
  }
  // second-factor secrets are kept sealed with a key of their own
  const auto totpKeyPath = dir.root() / "keys" / "identity-totp.key";
  std::string totpKey;
  // Exactly 32 bytes are required, and only a missing file leads to a new key. A file of another
  // length stops the start, because secrets sealed under the old key could not be opened with a
  // new one.
  if (auto k = readFile(totpKeyPath); k && k->size() == 32) {
    totpKey = *k;
  } else if (!k) {
    totpKey = randomBytes(32);
    writeSecretFile(totpKeyPath, totpKey);
  } else {
    throw std::runtime_error(totpKeyPath.string() + " is not a 32-byte key");
  }
  IdentityConfig config;
  config.userPoolId = dir.settings().userPoolId;
  config.clientId = dir.settings().clientId;
  config.issuer = dir.settings().issuer();
  config.fakeUserKey = key;
  config.totpKey = totpKey;
  return std::make_unique<IdentityApi>(pool, std::move(config), dir.signingKey());
}

// Matches just the two spellings, with and without the final slash; a longer path under /identity/
// is not taken.
bool isIdentityPath(const std::string& path) { return path == kIdentityPath || path == "/identity"; }

http::Response identityRequest(IdentityApi& api, const http::Request& req) {
  IdentityReply reply;
  const auto target = req.find("x-amz-target");
  const std::string prefix = "AWSCognitoIdentityProviderService.";
  std::string operation = target == req.end() ? std::string() : std::string(target->value());
  if (req.method() != bhttp::verb::post) {
    reply = {405, {{"__type", "InvalidAction"}, {"message", "Use POST."}}, "InvalidAction"};
  } else if (operation.rfind(prefix, 0) != 0) {
    // Searching backwards from position 0 tests for the prefix at the very start. A missing header
    // gives an empty string and ends here too.
    reply = {400, {{"__type", "InvalidAction"}, {"message", "X-Amz-Target names no identity operation."}}, "InvalidAction"};
  } else if (jsonTooDeep(req.body())) {
    // Nesting is checked on the raw text, before the parser has to build it.
    reply = {400, {{"__type", "InvalidParameterException"}, {"message", kJsonTooDeep}}, "InvalidParameterException"};
  } else {
    auto peer = req.find(http::kPeerHeader);
    // A body that does not parse becomes a discarded value, not an exception, and is passed on to
    // the API in that form.
    auto body = nlohmann::json::parse(req.body(), nullptr, false);
    reply =
        api.call(operation.substr(prefix.size()), body, peer == req.end() ? std::string("unknown") : std::string(peer->value()));
  }
  http::Response res{static_cast<bhttp::status>(reply.status), req.version()};
  res.set(bhttp::field::content_type, "application/x-amz-json-1.1");
  res.set(bhttp::field::cache_control, "no-store");
  res.set("x-content-type-options", "nosniff");
  if (!reply.errorType.empty()) res.set("x-amzn-errortype", reply.errorType);
  // Invalid UTF-8 in a reply is replaced while writing; the default handling would throw.
  res.body() = reply.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return res;
}

}  // namespace ledgrove::svc
