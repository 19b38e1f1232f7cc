#pragma once
// The operations wing: every area's table of operations, the policy built from those
// tables, and the one way a handler is run. The executor asks it for custom operations;
// the policy it holds also answers for the model operations.
#include <map>
#include <string>
#include <vector>

#include "auth/policy.h"
#include "ops/areas.h"
#include "ops/call.h"
#include "ops/deps.h"
#include "ops/work_orders/dept_scope.h"

namespace ledgrove::svc {

// The policy the tables declare: each operation's rights, and every model field an
// operation says it alone writes. Throws std::logic_error for an operation declared twice.
PolicyTable policyOf(const std::vector<Area>& areas);

class OperationWing {
 public:
  explicit OperationWing(Deps deps, std::vector<Area> areas = allAreas());
  OperationWing(const OperationWing&) = delete;  // its index points into its own tables
  OperationWing& operator=(const OperationWing&) = delete;

  PolicyTable& policy() { return policy_; }
  const PolicyTable& policy() const { return policy_; }
  const Deps& deps() const { return deps_; }

  // The declared operation, or null when no area names it.
  const Operation* find(const std::string& name) const;
  // Runs a custom operation for the caller. Refused before its handler runs when the
  // policy does not admit the caller; "has no handler" when none is built yet.
  Json call(const Principal& who, const std::string& name, const Json& args) const;

  enum class ModelWrite { Create, Update, Delete };
  // Runs a generated model create, update or delete for the caller: refused unless its
  // rule admits the caller and every input field, then its handler or the plain write.
  Json writeModel(const Principal& who, const std::string& name, const ModelDef& model, ModelWrite kind, const Json& args) const;

  // What the caller may read of the tenant's rows; null when it reads them all.
  std::unique_ptr<DeptReadScope> readScope(const Principal& who) const {
    return DeptReadScope::of(deps_.store, deps_.model, who);
  }

  const std::vector<Area>& areas() const { return areas_; }

 private:
  Deps deps_;
  std::vector<Area> areas_;
  std::map<std::string, const Operation*> byName_;
  // what a generated model operation sees as its operation (its handler, or the plain write and its audit entry)
  std::map<std::string, CustomOperation> modelWrites_;
  PolicyTable policy_;
};

// The write of a generated model operation whose rule names no handler, with its audit
// entry; a handler that only adds checks ends with it.
Json plainModelWrite(Call& call, const ModelDef& model, OperationWing::ModelWrite kind);

}  // namespace ledgrove::svc
