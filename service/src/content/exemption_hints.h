#pragma once
// Local hints of which of the agency's exemptions a file's text may fall under: each
// rule ties words in an exemption's label or citation to words (or personal information)
// in the text. Only the candidates given are ever chosen.
#include <string>
#include <vector>

namespace ledgrove::svc {

inline constexpr const char* kExemptionHintsId = "ledgrove-local-exemption-hints";
inline constexpr const char* kExemptionHintsVersion = "1";

struct ExemptionCandidate {
  std::string id, label, citation;
};

struct ExemptionHint {
  std::string id, label, citation, reasoning;
};

std::vector<ExemptionHint> hintExemptions(const std::string& text, const std::vector<ExemptionCandidate>& candidates);

}  // namespace ledgrove::svc
