#pragma once
// The local extractor of intake drafts: a structured draft of a request read out of an
// e-mail or letter by deterministic rules, not a language model (the provenance the
// draft operations write says so).
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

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

}  // namespace ledgrove::svc
