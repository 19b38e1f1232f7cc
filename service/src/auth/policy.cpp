/*
 * Finds the rule for a root field, or the default where none is set, and decides from the caller's
 * kind, tenant and roles whether the call may go ahead.
 */
#include "auth/policy.h"

namespace ledgrove::svc {

const OperationPolicy& PolicyTable::forField(const std::string& rootField) const {
  auto it = policies_.find(rootField);
  return it == policies_.end() ? default_ : it->second;
}

const std::set<std::string>* PolicyTable::ownedFields(const std::string& model) const {
  auto it = owned_.find(model);
  return it == owned_.end() ? nullptr : &it->second;
}

bool PolicyTable::allows(const std::string& rootField, const Principal& who) const {
  const OperationPolicy& p = forField(rootField);
  switch (who.kind) {
    case Principal::Kind::Anonymous: return false;
    case Principal::Kind::ApiKey: return p.apiKey;
    case Principal::Kind::User:
      if (!p.signedIn || who.tenantId.empty()) return false;
      // An unfinished second factor is settled here, before roles are read, so holding a listed
      // role does not help.
      if (who.mfaPending) return p.whileEnrolling;
      if (p.anyOf.empty()) return true;
      for (const auto& r : p.anyOf)
        if (who.hasRole(r)) return true;
      return false;
  }
  return false;
}

}  // namespace ledgrove::svc
