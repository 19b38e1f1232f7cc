#pragma once
// The executable schema, derived from the model declaration the same way the hosted
// data service derives its own: model types, connections, filter/condition/key inputs,
// create/update/delete inputs, root fields per enabled operation, custom operations.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "graphql/ast.h"
#include "model/introspection.h"

namespace ledgrove::gql {

enum class TypeKind { Scalar, Object, InputObject, Enum };

struct InputValueDef {
  std::string name;
  TypeRef type;
};

// What runs when a field is executed.
enum class Resolver {
  Property,  // read from the parent value
  ModelGet,
  ModelList,
  ModelIndex,
  ModelCreate,
  ModelUpdate,
  ModelDelete,
  ModelSubscribe,
  Custom,  // a registered handler, by field name
  HasMany,
  BelongsTo,
  HasOne,
};

struct FieldDef {
  std::string name;
  TypeRef type;
  std::vector<InputValueDef> args;
  Resolver resolver = Resolver::Property;
  const svc::ModelDef* model = nullptr;  // the model a resolver acts on
  const svc::SecondaryIndex* index = nullptr;
  const svc::ModelField* relation = nullptr;  // relation fields: the declaring field

  const InputValueDef* arg(std::string_view n) const;
};

struct TypeDef {
  TypeKind kind = TypeKind::Scalar;
  std::string name;
  std::vector<FieldDef> fields;            // Object
  std::vector<InputValueDef> inputFields;  // InputObject
  std::vector<std::string> enumValues;     // Enum
  const svc::ModelDef* model = nullptr;    // Object types of models

  const FieldDef* field(std::string_view n) const;
  const InputValueDef* inputField(std::string_view n) const;
};

class Schema {
 public:
  explicit Schema(const svc::Introspection& model);
  const TypeDef* type(std::string_view name) const;
  const TypeDef& query() const { return *type("Query"); }
  const TypeDef* mutation() const { return type("Mutation"); }
  const TypeDef* subscription() const { return type("Subscription"); }
  const svc::Introspection& model() const { return model_; }

 private:
  TypeDef& add(TypeKind kind, const std::string& name);
  void addScalarsAndInputs();
  void addModel(const svc::ModelDef& m);
  void addRootFields(const svc::ModelDef& m);
  TypeRef fieldOutputType(const svc::ModelField& f) const;
  TypeRef argType(const svc::OperationArg& a) const;

  const svc::Introspection& model_;
  std::map<std::string, TypeDef, std::less<>> types_;
};

// Filter input type for a stored scalar (ModelStringInput, ModelIntInput, ...).
std::string filterInputFor(const std::string& scalar);
using svc::Storage;
using svc::storageOf;

}  // namespace ledgrove::gql
