#pragma once
// The tenant's AI settings (its aiConfigJson): which AI feature kinds the agency has on.
// Read by the operations that draft with AI and written by the operator's `tenant ai`.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ledgrove::svc {

// The tenant's `aiConfigJson` (text or object): on only for `enabled` and the kind both exactly true.
bool aiKindEnabled(const nlohmann::json& stored, const std::string& kind);
const std::vector<std::string>& aiFeatureKinds();
// Operator switch: the stored record with `enable` kinds on and `disable` kinds off; `enabled`
// follows whether any kind is on. Throws std::invalid_argument naming an unknown kind.
nlohmann::json switchAiKinds(const nlohmann::json& stored, const std::vector<std::string>& enable,
                             const std::vector<std::string>& disable);

}  // namespace ledgrove::svc
