#pragma once
// Outside digital-evidence systems a record may be linked in from, and the check of a
// link, with the same rules and texts as the page's form.
#include <optional>
#include <string>
#include <vector>

namespace ledgrove::svc {

struct EvidenceProvider {
  std::string id;
  std::string label;
  std::vector<std::string> hostSuffixes;  // empty: any host
};

const std::vector<EvidenceProvider>& evidenceProviders();

struct EvidenceLinkInput {
  std::string provider, deepLink, label, caseId, evidenceId;
};

struct EvidenceLink {
  std::string provider, deepLink, label, caseId, evidenceId;
};

struct EvidenceLinkCheck {
  std::optional<EvidenceLink> value;
  std::vector<std::string> reasons;  // every problem, in the form's order
};

EvidenceLinkCheck validateEvidenceLink(const EvidenceLinkInput& input);

}  // namespace ledgrove::svc
