#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace ledgrove::updater {

enum class ErrorCode {
  configuration,      // settings cannot work (bad endpoint, app version, missing key)
  network,            // transport failure: DNS, connect, TLS, timeout, size limit
  http_status,        // the server answered with a status outside 2xx
  bad_manifest,       // the body is not a release manifest
  bad_version,        // a version string is not a semantic version
  no_platform_build,  // the manifest has no installer for this platform
  signature,          // signature text malformed, wrong key, or does not verify
  io,                 // writing the downloaded installer failed
  launcher,           // the installer could not be started
};

struct Error {
  ErrorCode code;
  std::string message;
};

// Every fallible updater operation returns one of these; nothing in the
// library throws for an expected failure. Accessing value() of a failed
// result is a programming error and throws std::bad_variant_access.
template <class T>
class [[nodiscard]] Result {
 public:
  template <class U = T>
  requires std::constructible_from<T, U&&> &&
      (!std::same_as<std::remove_cvref_t<U>, Error>)&&(!std::same_as<std::remove_cvref_t<U>, Result>)Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_.value(); }

 private:
  std::optional<Error> error_;
};

}  // namespace ledgrove::updater
