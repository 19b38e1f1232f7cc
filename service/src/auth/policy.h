#pragma once
// Who may call which root field. Every operation has an entry (a default one when
// nothing is said); rules per role are filled in as the domain handlers arrive.
#include <map>
#include <set>
#include <string>

#include "auth/token.h"

namespace ledgrove::svc {

struct OperationPolicy {
  bool apiKey = false;         // reachable with the public API key
  bool signedIn = true;        // reachable with a staff access token
  std::set<std::string> anyOf; // roles of which the caller needs one; empty: any staff role or none
};

// Fields that only their own operations write (the request's clock and version, status,
// hold and reference): a plain model update naming one is refused, so the version check
// and the append-only clock history cannot be gone around. Null when the model has none.
const std::set<std::string>* operationOwnedFields(const std::string& model);

class PolicyTable {
 public:
  PolicyTable();
  const OperationPolicy& forField(const std::string& rootField) const;
  void set(const std::string& rootField, OperationPolicy p) { policies_[rootField] = std::move(p); }
  // A token whose user still has to enrol a second factor reaches only what the
  // enrolment step reads (the tenant's own row, for its two-factor rule).
  bool allows(const std::string& rootField, const Principal& who) const;

 private:
  OperationPolicy default_;
  std::map<std::string, OperationPolicy> policies_;
};

}  // namespace ledgrove::svc
