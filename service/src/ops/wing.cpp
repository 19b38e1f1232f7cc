#include "ops/wing.h"

#include <stdexcept>

#include "core/error.h"

namespace ledgrove::svc {

PolicyTable policyOf(const std::vector<Area>& areas) {
  PolicyTable policy;
  std::set<std::string> seen;
  for (const auto& area : areas)
    for (const auto& op : area.operations) {
      if (!seen.insert(op.name).second) throw std::logic_error("operation declared twice: " + op.name);
      policy.set(op.name, op.who);
      for (const auto& owned : op.writes)
        for (const auto& field : owned.fields) policy.own(owned.model, field);
    }
  return policy;
}

OperationWing::OperationWing(Deps deps, std::vector<Area> areas)
    : deps_(deps), areas_(std::move(areas)), policy_(policyOf(areas_)) {
  for (const auto& area : areas_)
    for (const auto& op : area.operations) byName_[op.name] = &op;
}

const Operation* OperationWing::find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

Json OperationWing::call(const Principal& who, const std::string& name, const Json& args) const {
  const CustomOperation* declared = deps_.model.operation(name);
  const char* type = declared && declared->kind == CustomOperation::Kind::Query ? "Query" : "Mutation";
  if (!policy_.allows(name, who)) throw notAuthorized(name, type);
  const Operation* op = find(name);
  if (!op || !op->handler || !declared)
    throw ServiceError(ErrorKind::Unavailable, "Operation " + name + " has no handler in this service yet", "NotImplemented");
  Call call(deps_, who, *declared, args);
  return op->handler(call);
}

}  // namespace ledgrove::svc
