#pragma once
// A value or the exact text of why there is none. Refusals here (a pack without a
// rule, an instant without an offset) are ordinary outcomes a handler reports, so
// they travel as values instead of exceptions.
#include <string>
#include <utility>
#include <variant>

namespace ledgrove::deadlines {

struct Failure {
  std::string message;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const noexcept { return state_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  // Reading the value of a failure (or the error of a success) throws
  // std::bad_variant_access: a caller bug, not an outcome.
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Failure> state_;
};

}  // namespace ledgrove::deadlines
