#pragma once
// The data model as declared once in model/model-introspection.json: the same
// document the client library reads from the outputs file.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ledgrove::svc {

enum class Relation { None, HasMany, BelongsTo, HasOne };

// Storage class of a scalar: text, integer, real or boolean. The store's columns and the
// schema's filter inputs both follow it.
enum class Storage { Text, Integer, Real, Boolean };
Storage storageOf(const std::string& scalar);

struct FieldType {
  std::string scalar;  // ID, String, Int, AWSJSON, ...; empty for the kinds below
  std::string enumName;
  std::string nonModel;
  std::string model;
};

struct ModelField {
  std::string name;
  FieldType type;
  bool isArray = false;
  bool isRequired = false;
  bool isArrayNullable = true;
  bool isReadOnly = false;
  Relation relation = Relation::None;
  std::vector<std::string> associatedWith;  // hasMany / hasOne: the related model's key field
  std::vector<std::string> targetNames;     // belongsTo: this model's key field

  bool isStored() const { return relation == Relation::None && type.nonModel.empty(); }
};

struct SecondaryIndex {
  std::string name;
  std::string queryField;
  std::string partitionKey;
  std::vector<std::string> sortKeys;
};

struct ModelDef {
  std::string name;
  std::string pluralName;
  std::vector<ModelField> fields;
  std::vector<SecondaryIndex> indexes;
  bool get = true, list = true, create = true, update = true, remove = true;
  bool onCreate = true, onUpdate = true, onDelete = true;

  const ModelField* field(std::string_view name) const;
  // Rows of every model but the tenant record itself carry the owning tenant.
  bool tenantScoped() const { return field("tenantId") != nullptr; }
};

struct OperationArg {
  std::string name;
  FieldType type;
  bool isArray = false;
  bool isRequired = false;
  bool isArrayNullable = true;
};

struct CustomOperation {
  enum class Kind { Query, Mutation, Subscription };
  Kind kind = Kind::Query;
  std::string name;
  FieldType type;
  bool isArray = false;
  bool isRequired = false;
  std::vector<OperationArg> arguments;
};

struct NonModelDef {
  std::string name;
  std::vector<ModelField> fields;
};

struct Introspection {
  nlohmann::ordered_json document;  // as declared, handed on unchanged to the outputs file
  std::vector<ModelDef> models;
  std::map<std::string, std::vector<std::string>> enums;
  std::vector<NonModelDef> nonModels;
  std::vector<CustomOperation> operations;

  const ModelDef* model(std::string_view name) const;
  const CustomOperation* operation(std::string_view name) const;
};

// Throws std::runtime_error naming the first thing it cannot read.
Introspection loadIntrospection(std::string_view jsonText);

// The declaration compiled into the binary.
std::string_view embeddedIntrospectionText();
const Introspection& embeddedIntrospection();

}  // namespace ledgrove::svc
