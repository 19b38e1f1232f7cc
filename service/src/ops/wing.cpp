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
    for (const auto& op : area.operations) {
      byName_[op.name] = &op;
      if (op.handler && !deps_.model.operation(op.name)) {
        CustomOperation& declared = modelWrites_[op.name];
        declared.kind = CustomOperation::Kind::Mutation;
        declared.name = op.name;
      }
    }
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

Json OperationWing::writeModel(const Principal& who, const std::string& name, const ModelDef& model, ModelWrite kind,
                               const Json& args) const {
  const Operation* op = find(name);
  // a generated write no table names stays closed
  if (!op || !policy_.allows(name, who)) throw notAuthorized(name, "Mutation");
  const Json& input = args.at("input");
  if (kind != ModelWrite::Delete) {
    const auto* owned = policy_.ownedFields(model.name);
    for (const auto& [k, v] : input.items()) {
      if (k == "id" || k == "tenantId") continue;
      if (owned && owned->count(k))
        throw badInput("field " + k + " of " + model.name + " is changed only through its own operation");
      if (!op->fields.count(k)) throw badInput("field " + k + " of " + model.name + " is not written by " + name);
    }
  }
  if (op->handler) {
    Call call(deps_, who, modelWrites_.at(name), args);
    return op->handler(call);
  }
  const Json condition = args.value("condition", Json(nullptr));
  switch (kind) {
    case ModelWrite::Create: return deps_.store.create(model, who.tenantId, input, condition);
    case ModelWrite::Update: return deps_.store.update(model, who.tenantId, input, condition);
    case ModelWrite::Delete:
      return deps_.store.remove(model, who.tenantId, input.at("id").get<std::string>(), condition);
  }
  return nullptr;
}

}  // namespace ledgrove::svc
