#pragma once
// The local routing scorer: how well a department's records inventory matches a
// request's text, by the same word rules as the triage page's hints. Deterministic: the
// same text and inventory always give the same scores (the provenance says so).
#include <cstddef>
#include <string>
#include <vector>

namespace ledgrove::svc {

inline constexpr const char* kRouteScorerModelId = "ledgrove-local-route-scorer";
inline constexpr const char* kRouteScorerVersion = "inventory-words-1";
inline constexpr double kDefaultRouteThreshold = 0.85;
inline constexpr std::size_t kMinHintWord = 3;  // shorter words match too much to mean anything

struct InventoryEntry {
  std::string deptId;
  std::string name;
  std::vector<std::string> keywords;
};

struct DepartmentScore {
  std::string deptId;
  double confidence = 0;                 // 0..1
  std::vector<std::string> recordTypes;  // the matching entries' names, first seen first
  std::string rationale;
};

// Every department with at least one match, in the order its first entry appears. An
// entry's own name counts twice a keyword: a name match is the stronger sign. The
// confidence of a department with weight w is 1 - 2^-w (one keyword 0.5, a name and a
// keyword 0.875).
std::vector<DepartmentScore> scoreDepartments(const std::string& requestText, const std::vector<InventoryEntry>& inventory);

}  // namespace ledgrove::svc
