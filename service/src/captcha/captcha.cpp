/*
 * Signs short-lived tokens with key_ and lets each issued one pass a single time. issue stores
 * nothing, since the expiry and a random nonce travel in the token under its MAC. redeem checks
 * the MAC, then the expiry, and last records the nonce in the table the constructor creates.
 */
#include "captcha/captcha.h"

#include <charconv>
#include <stdexcept>

#include "core/util.h"

namespace ledgrove::svc {

namespace {

constexpr std::int64_t kTokenLifetimeSeconds = 300;
constexpr const char* kPrefix = "lc1.";

std::string mac(const std::string& key, const std::string& body) { return hexEncode(hmacSha256(key, body)); }

}  // namespace

CaptchaCheck::CaptchaCheck(ConnectionPool& pool, std::string key, bool acceptAbsent)
    : pool_(pool), key_(std::move(key)), acceptAbsent_(acceptAbsent) {
  if (key_.size() < 16) throw std::invalid_argument("the captcha key is too short");
  auto db = pool_.acquire();
  db->exec("CREATE TABLE IF NOT EXISTS captcha_spent (nonce TEXT PRIMARY KEY, expiresAt INTEGER NOT NULL)");
}

std::string CaptchaCheck::issue(std::int64_t now) const {
  // With now = 1000 the expiry part is 1300: the token still passes at 1299 and is refused at
  // 1300.
  const std::string body = kPrefix + std::to_string(now + kTokenLifetimeSeconds) + "." + randomToken(16);
  return body + "." + mac(key_, body);
}

bool CaptchaCheck::redeem(const std::string& token, std::int64_t now) const {
  if (token == kAbsentCaptchaToken) return acceptAbsent_;
  if (token.size() > 256 || token.rfind(kPrefix, 0) != 0) return false;
  const auto lastDot = token.rfind('.');
  const std::string body = token.substr(0, lastDot);
  if (!constantTimeEqual(token.substr(lastDot + 1), mac(key_, body))) return false;
  const std::string rest = body.substr(std::char_traits<char>::length(kPrefix));
  const auto dot = rest.find('.');
  if (dot == std::string::npos) return false;
  std::int64_t expiresAt = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + dot, expiresAt);
  if (ec != std::errc() || end != rest.data() + dot || expiresAt <= now) return false;
  auto db = pool_.acquire();
  // spent tokens are kept until they would have expired anyway
  {
    // The bound matches the expiry check above, so a purged nonce belongs to a token that is
    // already refused.
    auto purge = db->prepare("DELETE FROM captcha_spent WHERE expiresAt <= ?");
    purge.bind(1, now);
    purge.step();
  }
  auto spend = db->prepare("INSERT OR IGNORE INTO captcha_spent (nonce, expiresAt) VALUES (?, ?)");
  spend.bindAll({rest.substr(dot + 1), expiresAt});
  spend.step();
  // A nonce already in the table makes the insert a no-op with 0 changes. Read the count on this
  // connection before it runs another statement.
  return db->changes() == 1;
}

}  // namespace ledgrove::svc
