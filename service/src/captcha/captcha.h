#pragma once
// The captcha provider's side of the public request form. The provider is hosted and not
// on this machine, so the stand-in plays both of its parts: it issues a token for a passed
// challenge and verifies it as the provider's verify call would, under a key from the data
// folder. A token passes once, and only within five minutes of its issue.
#include <cstdint>
#include <string>

#include "store/sqlite.h"

namespace ledgrove::svc {

// The token the front end sends when it was built without a captcha site key.
inline constexpr const char* kAbsentCaptchaToken = "zz-absent-capt";

class CaptchaCheck {
 public:
  // `acceptAbsent`: the placeholder token passes (a front end built without a site key);
  // off unless the operator asks for it.
  CaptchaCheck(ConnectionPool& pool, std::string key, bool acceptAbsent = false);

  std::string issue(std::int64_t now) const;
  // True when the token is one this key issued, is unexpired and was never redeemed;
  // a passing token is spent in the same step.
  bool redeem(const std::string& token, std::int64_t now) const;

 private:
  ConnectionPool& pool_;
  std::string key_;
  bool acceptAbsent_;
};

}  // namespace ledgrove::svc
