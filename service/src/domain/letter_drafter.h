#pragma once
// The local letter drafter: when a request starts assembling its answer, one suggested
// letter of the likely answer, from the letter pack's own template filled from the request.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ledgrove::svc {

inline constexpr const char* kLetterDrafterId = "ledgrove-letter-drafter";
inline constexpr const char* kLetterDrafterVersion = "1";
extern const char* const kAiDraftDisclaimer;

// no-records-found when every returned department attested none; grant when every
// returned file is cleared; partial-grant otherwise.
std::string likelyAnswerKind(const std::vector<nlohmann::json>& workOrders, const std::vector<nlohmann::json>& files);

// The composer's merge: a placeholder with a non-empty value is replaced, any other stays as written.
std::string fillMergeFields(const std::string& body, const nlohmann::json& values);

// The draft's content (`contentJson` of a `letter-draft` suggestion).
nlohmann::json draftLetter(const nlohmann::json& request, const std::vector<nlohmann::json>& workOrders,
                           const std::vector<nlohmann::json>& files, const std::string& agencyName);

}  // namespace ledgrove::svc
