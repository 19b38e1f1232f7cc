#include "auth/policy.h"

namespace ledgrove::svc {

const std::set<std::string>* operationOwnedFields(const std::string& model) {
  static const std::map<std::string, std::set<std::string>> owned = {
      {"Request",
       {"displayId", "status", "clockStateJson", "clockEventsJson", "clockVersion", "deemedReceiptDate",
        "initialResponseDue", "substantiveResponseDue", "appealWindowEnds", "legalHold", "closedAt"}},
  };
  auto it = owned.find(model);
  return it == owned.end() ? nullptr : &it->second;
}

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
      if (who.mfaPending) return rootField == "listTenants" || rootField == "getTenant";
      if (p.anyOf.empty()) return true;
      for (const auto& r : p.anyOf)
        if (who.hasRole(r)) return true;
      return false;
  }
  return false;
}

}  // namespace ledgrove::svc
