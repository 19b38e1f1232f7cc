#pragma once
// What the files area's operations share about a FileNode row.
#include <nlohmann/json.hpp>
#include <string>

namespace ledgrove::svc {

// The state of a record whose bytes are on their way or waiting for review.
inline constexpr const char* kPendingReview = "internal_pending_review";

inline bool isSha256Hex(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// The ids an audit entry about the file concerns besides its request.
inline nlohmann::json fileSubjects(const nlohmann::json& file) {
  nlohmann::json out = {{"fileNodeId", file.at("id")}};
  if (file.contains("workOrderId")) out["workOrderId"] = file["workOrderId"];
  return out;
}

}  // namespace ledgrove::svc
