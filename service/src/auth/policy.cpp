#include "auth/policy.h"

namespace ledgrove::svc {

PolicyTable::PolicyTable() {
  // The public portal, the release-review link and the outside reviewer's link are the
  // only doors the API key opens; model operations never take it.
  OperationPolicy publicOnly{true, false, {}};
  for (const char* op : {"submitPublicRequest", "getPublicRequestStatus", "getPublicReleaseDownload",
                         "getReleaseReview", "getPublicLibrary", "getPublicPortalConfig", "magicLinkGuest"})
    policies_[op] = publicOnly;
}

const OperationPolicy& PolicyTable::forField(const std::string& rootField) const {
  auto it = policies_.find(rootField);
  return it == policies_.end() ? default_ : it->second;
}

bool PolicyTable::allows(const std::string& rootField, const Principal& who) const {
  const OperationPolicy& p = forField(rootField);
  switch (who.kind) {
    case Principal::Kind::Anonymous: return false;
    case Principal::Kind::ApiKey: return p.apiKey;
    case Principal::Kind::User:
      if (!p.signedIn || who.tenantId.empty()) return false;
      if (p.anyOf.empty()) return true;
      for (const auto& r : p.anyOf)
        if (who.hasRole(r)) return true;
      return false;
  }
  return false;
}

}  // namespace ledgrove::svc
