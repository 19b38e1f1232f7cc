#pragma once
// Input coercion: variable values (JSON) and literals (AST) into the JSON the
// resolvers read. Absent and null stay distinct, since an update treats them apart.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "graphql/ast.h"
#include "graphql/schema.h"

namespace ledgrove::gql {

using Json = nlohmann::json;

struct Coercion {
  std::optional<Json> value;  // nullopt: the input was absent
  std::string error;          // non-empty: the input does not fit the type
  bool ok() const { return error.empty(); }
};

// A variable's JSON value against its declared type. `present` is false when the
// request's variables did not mention it.
Coercion coerceVariable(const Schema& schema, const Json* value, const TypeRef& type);

// A literal (which may hold variables already coerced) against an input type.
Coercion valueFromAst(const Schema& schema, const Value& ast, const TypeRef& type, const Json& variables);

// Scalars with a text form the service checks: dates, instants, JSON text, e-mail.
bool validScalarText(const std::string& scalar, const std::string& text);

}  // namespace ledgrove::gql
