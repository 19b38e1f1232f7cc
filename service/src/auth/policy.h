#pragma once
// Who may call which root field, checked before anything is resolved. The table is
// filled from the operations wing (ops/areas.cpp), so the rights an area declares for
// its operations are the rights enforced here; an operation no area names gets the
// default (any signed-in staff member).
#include <map>
#include <set>
#include <string>

#include "auth/token.h"

namespace ledgrove::svc {

struct OperationPolicy {
  bool apiKey = false;          // reachable with the public API key
  bool signedIn = true;         // reachable with a staff access token
  std::set<std::string> anyOf;  // roles of which the caller needs one; empty: any staff role or none
  bool whileEnrolling = false;  // reachable by a token whose user still has to enrol a second factor
};

class PolicyTable {
 public:
  const OperationPolicy& forField(const std::string& rootField) const;
  void set(const std::string& rootField, OperationPolicy p) { policies_[rootField] = std::move(p); }
  bool allows(const std::string& rootField, const Principal& who) const;

  // Fields that only their own operations write (the request's clock and version, status,
  // hold and reference): a plain model update naming one is refused, so the version check
  // and the append-only clock history cannot be gone around. Null when the model has none.
  void own(const std::string& model, const std::string& field) { owned_[model].insert(field); }
  const std::set<std::string>* ownedFields(const std::string& model) const;

 private:
  OperationPolicy default_;
  std::map<std::string, OperationPolicy> policies_;
  std::map<std::string, std::set<std::string>> owned_;
};

}  // namespace ledgrove::svc
