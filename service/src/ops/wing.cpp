/*
 * Turns the areas' tables into a policy and an index by name, then runs operations against them.
 * Custom operations come in through call and generated model writes through writeModel; both ask
 * the policy first and then hand a Call to the operation's handler. A model write without a
 * handler ends in plainModelWrite, which stores the row and records the audit entry. The index and
 * the policy are built once, in the constructor, and the const run methods only read them.
 */
#include "ops/wing.h"

#include <cctype>
#include <stdexcept>

#include "core/error.h"

namespace ledgrove::svc {

namespace {

// "CannedResponse" -> "canned-response", the subject of a plain model write's audit entry.
std::string auditSubject(const std::string& model) {
  std::string out;
  for (unsigned char c : model) {
    // The emptiness test keeps a hyphen off the front. Each later capital gets its own, so
    // "FAQEntry" becomes "f-a-q-entry".
    if (std::isupper(c) && !out.empty()) out += '-';
    out += static_cast<char>(std::tolower(c));
  }
  return out;
}

const char* auditVerb(OperationWing::ModelWrite kind) {
  switch (kind) {
    case OperationWing::ModelWrite::Create: return "created";
    case OperationWing::ModelWrite::Update: return "updated";
    case OperationWing::ModelWrite::Delete: return "deleted";
  }
  return "";
}

// What a plain write's entry says: the row and the fields it set, never their values
// (a model's text may be anything), and the row's own name so a deletion still reads.
Json auditPayload(const Json& row, const Json& input, OperationWing::ModelWrite kind) {
  Json payload = {{"id", row.value("id", Json(nullptr))}};
  if (kind != OperationWing::ModelWrite::Delete) {
    Json fields = Json::array();
    // Taken from the input, not the stored row: an update with id, tenantId and status lists just
    // "status".
    for (const auto& [k, v] : input.items())
      if (k != "id" && k != "tenantId") fields.push_back(k);
    payload["fields"] = std::move(fields);
  }
  for (const char* label : {"name", "title"})
    if (auto it = row.find(label); it != row.end() && it->is_string()) payload[label] = *it;
  return payload;
}

}  // namespace

PolicyTable policyOf(const std::vector<Area>& areas) {
  PolicyTable policy;
  std::set<std::string> seen;
  for (const auto& area : areas)
    for (const auto& op : area.operations) {
      // The set spans all areas, so a name used in two different areas is refused too. The wing's
      // index depends on this, as it holds one operation per name.
      if (!seen.insert(op.name).second) throw std::logic_error("operation declared twice: " + op.name);
      policy.set(op.name, op.who);
      for (const auto& owned : op.writes)
        for (const auto& field : owned.fields) policy.own(owned.model, field);
    }
  return policy;
}

// The policy is built from the areas_ member, since the parameter has been moved from by then;
// this needs areas_ to stay declared before policy_ in the class. The index points into areas_, so
// that vector must not change after construction.
OperationWing::OperationWing(Deps deps, std::vector<Area> areas)
    : deps_(deps), areas_(std::move(areas)), policy_(policyOf(areas_)) {
  for (const auto& area : areas_)
    for (const auto& op : area.operations) {
      byName_[op.name] = &op;
      // A Call needs a declaration, and the model has none for these names, so one is made here.
      // writeModel fetches it with at, which throws for a name that was not entered.
      if (!deps_.model.operation(op.name)) {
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
  // Rights are checked before the handler, so a caller without them gets the same refusal whether
  // or not a handler exists.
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
      // Ownership is tested first, so an owned field is refused even when this operation's own
      // field list names it.
      if (owned && owned->count(k))
        throw badInput("field " + k + " of " + model.name + " is changed only through its own operation");
      if (!op->fields.count(k)) throw badInput("field " + k + " of " + model.name + " is not written by " + name);
    }
  }
  Call call(deps_, who, modelWrites_.at(name), args);
  if (op->handler) return op->handler(call);
  return plainModelWrite(call, model, kind);
}

Json plainModelWrite(Call& call, const ModelDef& model, OperationWing::ModelWrite kind) {
  using ModelWrite = OperationWing::ModelWrite;
  // audited here, so no model's writes go unrecorded
  const Json input = call.args.raw("input");
  const Json condition = call.args.raw("condition");
  const std::string tenant = call.tenant();
  return call.write([&] {
    Json row;
    switch (kind) {
      case ModelWrite::Create: row = call.store().create(model, tenant, input, condition); break;
      case ModelWrite::Update: row = call.store().update(model, tenant, input, condition); break;
      case ModelWrite::Delete: row = call.store().remove(model, tenant, input.at("id").get<std::string>(), condition); break;
    }
    // Comes after the store call because it needs the row that call returned; if the store throws,
    // no entry is made. Removing a CannedResponse is recorded as "canned-response.deleted".
    call.audit(auditSubject(model.name) + "." + auditVerb(kind), textOf(row, "requestId"), auditPayload(row, input, kind));
    return row;
  });
}

}  // namespace ledgrove::svc
