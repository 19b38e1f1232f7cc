/*
 * Two independent yes-or-no tests on a password: one looks the whole text up in a fixed list, the
 * other checks whether one UTF-8 character fills it. Neither keeps state or checks length.
 */
#include "identity/common_passwords.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/util.h"

namespace ledgrove::svc {

namespace {

// Passwords of twelve characters or more that lists of leaked passwords put near the top;
// shorter ones never pass the length rule. Compared without regard to letter case.
constexpr std::array<std::string_view, 48> kCommon = {
    "123456789012", "1234567890ab",     "123123123123", "121212121212",  "112233445566",   "123456123456", "password1234",
    "password123!", "passw0rd1234",     "p@ssw0rd1234", "password2023",  "password2024",   "password2025", "passwordpassword",
    "qwerty123456", "qwertyuiop12",     "qwertyuiopas", "1q2w3e4r5t6y",  "1qaz2wsx3edc",   "qazwsxedcrfv", "asdfghjkl123",
    "zxcvbnm12345", "abcdefghijkl",     "abc123456789", "iloveyou1234",  "iloveyou2024",   "letmein12345", "letmeinplease",
    "welcome12345", "welcome2024!",     "welcome2025!", "administrator", "administrator1", "adminadmin12", "changeme1234",
    "changemenow!", "trustno1trustno1", "football1234", "baseball1234",  "sunshine1234",   "princess1234", "monkey123456",
    "dragon123456", "master123456",     "superman1234", "starwars1234",  "computer1234",   "internet1234"};

}  // namespace

bool isCommonPassword(const std::string& password) {
  // Only the input is lowered, so entries in the list must be lower case or they can never match.
  // The whole text must be equal: "PassWord1234" is found, "password12345" is not.
  const std::string lowered = lowerAscii(password);
  return std::find(kCommon.begin(), kCommon.end(), lowered) != kCommon.end();
}

bool isOneRepeatedCharacter(const std::string& password) {
  if (password.empty()) return false;
  const unsigned char lead = static_cast<unsigned char>(password[0]);
  // The lead byte gives the character's length in UTF-8. For "éé" it is 0xc3, so n is 2 and bytes
  // 2-3 are compared with bytes 0-1. A single character counts as repeated, an empty password does
  // not.
  const std::size_t n = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
  if (password.size() % n != 0) return false;
  for (std::size_t i = n; i < password.size(); i += n)
    if (password.compare(i, n, password, 0, n) != 0) return false;
  return true;
}

}  // namespace ledgrove::svc
