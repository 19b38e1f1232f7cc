#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "updater/minisign.h"

namespace ledgrove::updater::testing {

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A fresh Ed25519 key that writes minisign-format key and signature texts,
// so tests can sign what the server serves.
class TestSigner {
 public:
  TestSigner();
  ~TestSigner();
  TestSigner(const TestSigner&) = delete;
  TestSigner& operator=(const TestSigner&) = delete;

  std::string public_key_line() const;  // bare base64
  std::string public_key_file() const;  // untrusted comment + base64 line
  std::string sign(std::span<const std::uint8_t> data, minisign::Algorithm algorithm = minisign::Algorithm::prehashed,
                   const std::string& trusted_comment = "timestamp:1700000000\tfile:installer") const;

 private:
  minisign::KeyId key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

// Base64 (standard alphabet, padded) of arbitrary bytes.
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace ledgrove::updater::testing
