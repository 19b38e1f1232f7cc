#pragma once
// AI-drafted intake: a structured draft of a request read out of an e-mail or letter,
// kept as an open suggestion until staff confirm it (creating the request) or dismiss it.
// The drafting here is a deterministic local extractor, not a language model, and the
// provenance it writes says so.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ops/registry.h"
#include "store/model_store.h"

namespace ledgrove::svc {

inline constexpr const char* kLocalExtractorModelId = "ledgrove-local-extractor";
inline constexpr const char* kLocalExtractorVersion = "rules-1";

// One records-inventory row as the extractor needs it: whose it is and its keywords.
struct InventoryKeywords {
  std::string department;  // the department's name, offered as the hint
  std::vector<std::string> keywords;
};

// The draft content ({v, requesterName, requesterEmail, requesterPhone, subject,
// recordsSought, dateReceived, departmentHints, mediumCue, feeCue}) of a text that is
// either a whole e-mail message (headers, blank line, body) or plain letter text.
// Members that were not found are null; the same text always gives the same draft.
nlohmann::json extractIntakeContent(const std::string& text, const std::vector<InventoryKeywords>& inventory);

// Share of the main members found (name, e-mail, subject, records sought, date), 0..1.
double draftConfidence(const nlohmann::json& content);

// The tenant's `aiConfigJson` (text or object): on only for `enabled` and the kind both exactly true.
bool aiKindEnabled(const nlohmann::json& stored, const std::string& kind);
const std::vector<std::string>& aiFeatureKinds();
// Operator switch: the stored record with `enable` kinds on and `disable` kinds off; `enabled`
// follows whether any kind is on. Throws std::invalid_argument naming an unknown kind.
nlohmann::json switchAiKinds(const nlohmann::json& stored, const std::vector<std::string>& enable,
                             const std::vector<std::string>& disable);

// extractIntakeDraft, confirmIntakeDraft, dismissIntakeDraft.
void registerIntakeDraftHandlers(OperationRegistry& registry);

}  // namespace ledgrove::svc
