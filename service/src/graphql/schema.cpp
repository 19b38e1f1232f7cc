/*
 * Turns a model declaration into a table of GraphQL types keyed by name, and answers lookups in
 * it. The constructor does the building in passes: shared scalars and inputs, enums, root objects,
 * plain object types, each model's types, each model's root fields, and last the custom
 * operations, whose type names are checked against what the earlier passes added. Types refer to
 * one another by name, so a field may mention a type added later. Types and fields also keep raw
 * pointers into the declaration, which must therefore outlive the schema and stay where it is.
 */
#include "graphql/schema.h"

#include <stdexcept>

namespace ledgrove::gql {

using svc::ModelDef;
using svc::ModelField;
using svc::Relation;

// A linear scan in declaration order, null when nothing matches. The pointer leads into the args
// vector, so it lasts only while that vector is left alone; field and inputField below work the
// same way.
const InputValueDef* FieldDef::arg(std::string_view n) const {
  for (const auto& a : args)
    if (a.name == n) return &a;
  return nullptr;
}

const FieldDef* TypeDef::field(std::string_view n) const {
  for (const auto& f : fields)
    if (f.name == n) return &f;
  return nullptr;
}

const InputValueDef* TypeDef::inputField(std::string_view n) const {
  for (const auto& f : inputFields)
    if (f.name == n) return &f;
  return nullptr;
}

namespace {

// Every name here becomes a Scalar type. A model field's scalar is not checked against the table,
// but an operation whose return or argument type is missing from it makes the constructor throw.
const char* const kScalars[] = {"ID",          "String",       "Int",      "Float",   "Boolean", "AWSDate",  "AWSTime",
                                "AWSDateTime", "AWSTimestamp", "AWSEmail", "AWSJSON", "AWSURL",  "AWSPhone", "AWSIPAddress"};

TypeRef named(const std::string& n) { return TypeRef::named(n); }
TypeRef nonNull(const std::string& n) { return TypeRef::nonNull(TypeRef::named(n)); }
TypeRef listOf(const std::string& n) { return TypeRef::listOf(TypeRef::named(n)); }

// Raises the first character only and keeps the rest: "orderLine" gives "OrderLine". The cast
// matters because toupper is undefined for a negative char.
std::string pascal(const std::string& s) {
  std::string out = s;
  if (!out.empty()) out[0] = char(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// Fields without a scalar, such as enums and embedded objects, count as String, so the generated
// inputs take them as String while the output type keeps its real name.
std::string scalarOf(const ModelField& f) { return f.type.scalar.empty() ? "String" : f.type.scalar; }

// Key conditions compare like their storage: text-like scalars map to String.
std::string keyConditionFor(const std::string& scalar) {
  // The names returned must match the KeyConditionInput types that addScalarsAndInputs registers.
  switch (storageOf(scalar)) {
    case Storage::Integer: return "ModelIntKeyConditionInput";
    case Storage::Real: return "ModelFloatKeyConditionInput";
    default: return scalar == "ID" ? "ModelIDKeyConditionInput" : "ModelStringKeyConditionInput";
  }
}

}  // namespace

// Every name returned starts with the five letters "Model"; addModel cuts them off to build the
// subscription variant, so a new case has to keep that prefix.
std::string filterInputFor(const std::string& scalar) {
  switch (storageOf(scalar)) {
    case Storage::Integer: return "ModelIntInput";
    case Storage::Real: return "ModelFloatInput";
    case Storage::Boolean: return "ModelBooleanInput";
    case Storage::Text: return scalar == "ID" ? "ModelIDInput" : "ModelStringInput";
  }
  // Reached only for a Storage value that no case names.
  return "ModelStringInput";
}

Schema::Schema(const svc::Introspection& model) : model_(model) {
  addScalarsAndInputs();
  for (const auto& [name, values] : model.enums) add(TypeKind::Enum, name).enumValues = values;
  // query() dereferences the Query entry unchecked, so that one is kept even without fields. The
  // other two must exist while root fields are added, and are dropped at the end if they stayed
  // empty, which is why mutation() and subscription() hand out pointers.
  add(TypeKind::Object, "Query");
  add(TypeKind::Object, "Mutation");
  add(TypeKind::Object, "Subscription");
  for (const auto& nm : model.nonModels) {
    auto& t = add(TypeKind::Object, nm.name);
    // The field types are written down by name and not looked up, so these objects may refer to
    // each other or to models in any order.
    for (const auto& f : nm.fields) t.fields.push_back(FieldDef{f.name, fieldOutputType(f), {}, Resolver::Property});
  }
  for (const auto& m : model.models) addModel(m);
  for (const auto& m : model.models) addRootFields(m);
  for (const auto& op : model.operations) {
    const char* root = op.kind == svc::CustomOperation::Kind::Query      ? "Query"
                       : op.kind == svc::CustomOperation::Kind::Mutation ? "Mutation"
                                                                         : "Subscription";
    FieldDef f;
    f.name = op.name;
    // The first name that is set wins, in the order scalar, enum, embedded object, model.
    std::string ret = !op.type.scalar.empty()     ? op.type.scalar
                      : !op.type.enumName.empty() ? op.type.enumName
                      : !op.type.nonModel.empty() ? op.type.nonModel
                                                  : op.type.model;
    // type() sees just what has been added so far, so this check relies on the operations coming
    // after enums, objects and models.
    if (!type(ret)) throw std::runtime_error("operation " + op.name + " returns unknown type " + ret);
    f.type = op.isArray ? listOf(ret) : named(ret);
    // For an array, isRequired makes the list itself non-null and leaves its elements nullable: a
    // required Int array returns [Int]!. In fieldOutputType the same flag governs the elements
    // instead.
    if (op.isRequired) f.type = TypeRef::nonNull(f.type);
    for (const auto& a : op.arguments) f.args.push_back({a.name, argType(a)});
    f.resolver = Resolver::Custom;
    // Null for an operation that does not return a model.
    f.model = op.type.model.empty() ? nullptr : model.model(op.type.model);
    types_.at(root).fields.push_back(std::move(f));
  }
  // GraphQL has no empty object types: drop roots that ended up without fields
  for (const char* root : {"Mutation", "Subscription"})
    if (types_.at(root).fields.empty()) types_.erase(root);
}

// A name can be taken once, across all kinds: a model called like an enum or like "Query" stops
// construction with an exception. The returned reference stays valid while more types are added,
// because std::map does not move its nodes.
TypeDef& Schema::add(TypeKind kind, const std::string& name) {
  auto [it, inserted] = types_.try_emplace(name);
  if (!inserted) throw std::runtime_error("type declared twice: " + name);
  it->second.kind = kind;
  it->second.name = name;
  return it->second;
}

// The map's std::less<> comparator lets the string_view be looked up without building a
// std::string. Unknown names give null.
const TypeDef* Schema::type(std::string_view name) const {
  auto it = types_.find(name);
  return it == types_.end() ? nullptr : &it->second;
}

// These inputs do not depend on the declaration. Their names are put together from prefix, scalar
// and suffix, and must come out as filterInputFor, keyConditionFor and addModel spell them, since
// those refer to them by name.
void Schema::addScalarsAndInputs() {
  for (const char* s : kScalars) add(TypeKind::Scalar, s);
  add(TypeKind::Enum, "ModelSortDirection").enumValues = {"ASC", "DESC"};
  add(TypeKind::InputObject, "ModelSizeInput").inputFields = {
      {"ne", named("Int")}, {"eq", named("Int")}, {"le", named("Int")},      {"lt", named("Int")},
      {"ge", named("Int")}, {"gt", named("Int")}, {"between", listOf("Int")}};
  for (const char* scalar : {"String", "ID"}) {
    const std::string s = scalar;
    add(TypeKind::InputObject, std::string("Model") + s + "Input").inputFields = {{"ne", named(s)},
                                                                                  {"eq", named(s)},
                                                                                  {"le", named(s)},
                                                                                  {"lt", named(s)},
                                                                                  {"ge", named(s)},
                                                                                  {"gt", named(s)},
                                                                                  {"contains", named(s)},
                                                                                  {"notContains", named(s)},
                                                                                  {"between", listOf(s)},
                                                                                  {"beginsWith", named(s)},
                                                                                  {"in", listOf(s)},
                                                                                  {"attributeExists", named("Boolean")},
                                                                                  {"size", named("ModelSizeInput")}};
    add(TypeKind::InputObject, std::string("Model") + s + "KeyConditionInput").inputFields = {
        {"eq", named(s)}, {"le", named(s)},       {"lt", named(s)},        {"ge", named(s)},
        {"gt", named(s)}, {"between", listOf(s)}, {"beginsWith", named(s)}};
    // The subscription variant adds notIn but has neither attributeExists nor size, so it is not
    // interchangeable with the ordinary filter.
    add(TypeKind::InputObject, std::string("ModelSubscription") + s + "Input").inputFields = {
        {"ne", named(s)},       {"eq", named(s)},         {"le", named(s)},       {"lt", named(s)},
        {"ge", named(s)},       {"gt", named(s)},         {"contains", named(s)}, {"notContains", named(s)},
        {"between", listOf(s)}, {"beginsWith", named(s)}, {"in", listOf(s)},      {"notIn", listOf(s)}};
  }
  // Numbers get no contains or beginsWith; the rest follows the text inputs, without size.
  for (const char* scalar : {"Int", "Float"}) {
    const std::string s = scalar;
    add(TypeKind::InputObject, "Model" + s + "Input").inputFields = {
        {"ne", named(s)},       {"eq", named(s)},  {"le", named(s)},
        {"lt", named(s)},       {"ge", named(s)},  {"gt", named(s)},
        {"between", listOf(s)}, {"in", listOf(s)}, {"attributeExists", named("Boolean")}};
    add(TypeKind::InputObject, "Model" + s + "KeyConditionInput").inputFields = {
        {"eq", named(s)}, {"le", named(s)}, {"lt", named(s)}, {"ge", named(s)}, {"gt", named(s)}, {"between", listOf(s)}};
    add(TypeKind::InputObject, "ModelSubscription" + s + "Input").inputFields = {
        {"ne", named(s)}, {"eq", named(s)},       {"le", named(s)},  {"lt", named(s)},    {"ge", named(s)},
        {"gt", named(s)}, {"between", listOf(s)}, {"in", listOf(s)}, {"notIn", listOf(s)}};
  }
  add(TypeKind::InputObject, "ModelBooleanInput").inputFields = {
      {"ne", named("Boolean")}, {"eq", named("Boolean")}, {"attributeExists", named("Boolean")}};
  add(TypeKind::InputObject, "ModelSubscriptionBooleanInput").inputFields = {{"ne", named("Boolean")}, {"eq", named("Boolean")}};
}

// On an array, isRequired speaks for the elements and isArrayNullable for the list. With String:
// required and not nullable gives [String!]!, required and nullable gives [String!], neither gives
// [String]!.
TypeRef Schema::fieldOutputType(const ModelField& f) const {
  std::string base = !f.type.scalar.empty()     ? f.type.scalar
                     : !f.type.enumName.empty() ? f.type.enumName
                     : !f.type.nonModel.empty() ? f.type.nonModel
                                                : f.type.model;
  TypeRef t = named(base);
  if (f.isArray) {
    if (f.isRequired) t = TypeRef::nonNull(t);
    t = TypeRef::listOf(t);
    if (!f.isArrayNullable) t = TypeRef::nonNull(t);
  } else if (f.isRequired) {
    t = TypeRef::nonNull(t);
  }
  return t;
}

// Wraps like fieldOutputType, but looks the base type up and throws when it is unknown. A model is
// not considered as a base, so an argument that names just a model is refused.
TypeRef Schema::argType(const svc::OperationArg& a) const {
  std::string base = !a.type.scalar.empty() ? a.type.scalar : !a.type.enumName.empty() ? a.type.enumName : a.type.nonModel;
  if (!type(base)) throw std::runtime_error("argument " + a.name + " has unknown type " + base);
  TypeRef t = named(base);
  if (a.isArray) {
    if (a.isRequired) t = TypeRef::nonNull(t);
    t = TypeRef::listOf(t);
    if (!a.isArrayNullable) t = TypeRef::nonNull(t);
  } else if (a.isRequired) {
    t = TypeRef::nonNull(t);
  }
  return t;
}

void Schema::addModel(const ModelDef& m) {
  // The object type keeps the declared name, while derived names use the capitalised one:
  // "orderLine" yields the type orderLine and ModelOrderLineConnection.
  const std::string M = pascal(m.name);
  auto& obj = add(TypeKind::Object, m.name);
  obj.model = &m;
  for (const auto& f : m.fields) {
    FieldDef fd;
    fd.name = f.name;
    fd.model = model_.model(f.type.model);
    // Set for every field first and cleared again for plain ones below, so a non-null relation
    // marks a relation field.
    fd.relation = &f;
    switch (f.relation) {
      case Relation::None:
        fd.relation = nullptr;
        fd.type = fieldOutputType(f);
        // the service always sets these, so reads can promise them
        if (f.name == "createdAt" || f.name == "updatedAt") fd.type = nonNull("AWSDateTime");
        break;
      case Relation::HasMany:
        // The connection type may not exist yet when its model comes later in the declaration; a
        // name is enough, which also lets two models point at each other.
        fd.type = named("Model" + pascal(f.type.model) + "Connection");
        fd.args = {{"filter", named("Model" + pascal(f.type.model) + "FilterInput")},
                   {"sortDirection", named("ModelSortDirection")},
                   {"limit", named("Int")},
                   {"nextToken", named("String")}};
        fd.resolver = Resolver::HasMany;
        break;
      case Relation::BelongsTo:
        // Nullable even if the field is declared required, because Resolvers::related may answer
        // null. HasOne does the same.
        fd.type = named(f.type.model);
        fd.resolver = Resolver::BelongsTo;
        break;
      case Relation::HasOne:
        fd.type = named(f.type.model);
        fd.resolver = Resolver::HasOne;
        break;
    }
    obj.fields.push_back(std::move(fd));
  }
  auto& conn = add(TypeKind::Object, "Model" + M + "Connection");
  // The list is non-null but its items are nullable, [Order]! for a model Order.
  conn.fields = {FieldDef{"items", TypeRef::nonNull(listOf(m.name)), {}, Resolver::Property},
                 FieldDef{"nextToken", named("String"), {}, Resolver::Property}};

  // The references taken here are all used together further down, which relies on add not moving
  // earlier entries.
  auto& filter = add(TypeKind::InputObject, "Model" + M + "FilterInput");
  auto& condition = add(TypeKind::InputObject, "Model" + M + "ConditionInput");
  auto& subFilter = add(TypeKind::InputObject, "ModelSubscription" + M + "FilterInput");
  auto& create = add(TypeKind::InputObject, "Create" + M + "Input");
  auto& update = add(TypeKind::InputObject, "Update" + M + "Input");
  add(TypeKind::InputObject, "Delete" + M + "Input").inputFields = {{"id", nonNull("ID")}};
  // Added by hand ahead of the loop, which skips id before it reaches the update input; otherwise
  // it would be listed twice.
  update.inputFields.push_back({"id", nonNull("ID")});
  for (const auto& f : m.fields) {
    if (!f.isStored()) continue;
    const std::string scalar = scalarOf(f);
    filter.inputFields.push_back({f.name, named(filterInputFor(scalar))});
    std::string subInput = filterInputFor(scalar);
    // Cutting five characters turns "ModelIntInput" into "IntInput", and so into
    // "ModelSubscriptionIntInput".
    subFilter.inputFields.push_back({f.name, named("ModelSubscription" + subInput.substr(5))});
    // id can be filtered on, but is offered neither in conditions nor in the create input.
    if (f.name == "id") continue;
    condition.inputFields.push_back({f.name, named(filterInputFor(scalar))});
    // Read-only fields stay usable in filters and conditions and are left out of both write
    // inputs.
    if (f.isReadOnly) continue;
    TypeRef in = f.isArray ? listOf(scalar) : named(scalar);
    // A required String is String! on create but plain String on update, so an update may leave
    // out fields it does not change.
    create.inputFields.push_back({f.name, f.isRequired ? TypeRef::nonNull(in) : in});
    update.inputFields.push_back({f.name, in});
  }
  // Each type refers to itself here, so terms can nest: and/or take lists, not takes a single
  // term. The subscription filter below gets no not.
  for (auto* t : {&filter, &condition}) {
    t->inputFields.push_back({"and", listOf(t->name)});
    t->inputFields.push_back({"or", listOf(t->name)});
    t->inputFields.push_back({"not", named(t->name)});
  }
  subFilter.inputFields.push_back({"and", listOf(subFilter.name)});
  subFilter.inputFields.push_back({"or", listOf(subFilter.name)});
}

void Schema::addRootFields(const ModelDef& m) {
  const std::string M = pascal(m.name);
  auto& q = types_.at("Query");
  auto& mu = types_.at("Mutation");
  auto& su = types_.at("Subscription");
  const TypeRef filter = named("Model" + M + "FilterInput");
  const TypeRef conn = named("Model" + M + "Connection");
  // Every generated root field carries its model, so the resolver knows which one to act on.
  auto field = [&](std::string name, TypeRef type, std::vector<InputValueDef> args, Resolver r) {
    FieldDef f{std::move(name), std::move(type), std::move(args), r};
    f.model = &m;
    return f;
  };
  if (m.get) q.fields.push_back(field("get" + M, named(m.name), {{"id", nonNull("ID")}}, Resolver::ModelGet));
  if (m.list)
    q.fields.push_back(field("list" + pascal(m.pluralName), conn,
                             {{"filter", filter}, {"limit", named("Int")}, {"nextToken", named("String")}}, Resolver::ModelList));
  if (m.list)
    for (const auto& idx : m.indexes) {
      // Index keys are checked here so that a misspelt or unstored key fails at construction and
      // not when the query runs.
      const ModelField* pk = m.field(idx.partitionKey);
      if (!pk || !pk->isStored()) throw std::runtime_error(m.name + ": index key " + idx.partitionKey + " unknown");
      // The partition key is a required plain value, while the sort key, if there is one, is an
      // optional condition object.
      std::vector<InputValueDef> args{{idx.partitionKey, nonNull(scalarOf(*pk))}};
      if (idx.sortKeys.size() > 1) throw std::runtime_error(m.name + ": composite sort keys are not supported");
      // Runs at most once, given the check above.
      for (const auto& sk : idx.sortKeys) {
        const ModelField* f = m.field(sk);
        if (!f || !f->isStored()) throw std::runtime_error(m.name + ": sort key " + sk + " unknown");
        args.push_back({sk, named(keyConditionFor(scalarOf(*f)))});
      }
      args.push_back({"filter", filter});
      args.push_back({"sortDirection", named("ModelSortDirection")});
      args.push_back({"limit", named("Int")});
      args.push_back({"nextToken", named("String")});
      auto f = field(idx.queryField, conn, std::move(args), Resolver::ModelIndex);
      // Points into the model's own index list, which must not be resized while the schema is in
      // use.
      f.index = &idx;
      q.fields.push_back(std::move(f));
    }
  const TypeRef cond = named("Model" + M + "ConditionInput");
  // The condition argument is nullable and may be omitted; input is required. Update and delete
  // follow the same shape.
  if (m.create)
    mu.fields.push_back(field("create" + M, named(m.name), {{"input", nonNull("Create" + M + "Input")}, {"condition", cond}},
                              Resolver::ModelCreate));
  if (m.update)
    mu.fields.push_back(field("update" + M, named(m.name), {{"input", nonNull("Update" + M + "Input")}, {"condition", cond}},
                              Resolver::ModelUpdate));
  if (m.remove)
    mu.fields.push_back(field("delete" + M, named(m.name), {{"input", nonNull("Delete" + M + "Input")}, {"condition", cond}},
                              Resolver::ModelDelete));
  const TypeRef subFilter = named("ModelSubscription" + M + "FilterInput");
  // The three flags are independent. Spelling out std::pair for the first entry fixes the element
  // type for the two bare braces after it.
  for (auto [enabled, prefix] : {std::pair{m.onCreate, "onCreate"}, {m.onUpdate, "onUpdate"}, {m.onDelete, "onDelete"}})
    if (enabled) su.fields.push_back(field(prefix + M, named(m.name), {{"filter", subFilter}}, Resolver::ModelSubscribe));
}

}  // namespace ledgrove::gql
