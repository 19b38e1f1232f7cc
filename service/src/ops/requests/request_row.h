#pragma once
// Write conditions on a stored request, shared by the request's own writes.
#include <cstdint>
#include <nlohmann/json.hpp>

namespace ledgrove::svc {

// The stored status as a write condition: a row without one must still have none.
inline nlohmann::json statusCondition(const nlohmann::json& request) {
  auto it = request.find("status");
  return {{"status", {{"eq", it == request.end() ? nlohmann::json(nullptr) : *it}}}};
}

}  // namespace ledgrove::svc
