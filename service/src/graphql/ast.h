#pragma once
// Executable GraphQL documents as the parser hands them to validation and execution.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ledgrove::gql {

struct Location {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct ObjectField;

struct Value {
  enum class Kind : std::uint8_t { Variable, Int, Float, String, Boolean, Null, Enum, List, Object };
  Kind kind = Kind::Null;
  std::string text;  // variable or enum name, number literal, or string value
  bool boolean = false;
  std::vector<Value> list;
  std::vector<ObjectField> fields;
  Location loc;
};

struct ObjectField {
  std::string name;
  Value value;
  Location loc;
};

// Named, list or non-null type; wrappers share their inner type.
struct TypeRef {
  enum class Kind : std::uint8_t { Named, List, NonNull };
  Kind kind = Kind::Named;
  std::string name;
  std::shared_ptr<const TypeRef> of;

  static TypeRef named(std::string n) { return TypeRef{Kind::Named, std::move(n), nullptr}; }
  static TypeRef listOf(TypeRef t) { return TypeRef{Kind::List, {}, std::make_shared<const TypeRef>(std::move(t))}; }
  static TypeRef nonNull(TypeRef t) { return TypeRef{Kind::NonNull, {}, std::make_shared<const TypeRef>(std::move(t))}; }
  bool isNonNull() const { return kind == Kind::NonNull; }
  const TypeRef& nullable() const { return kind == Kind::NonNull ? *of : *this; }
  const std::string& namedType() const { return kind == Kind::Named ? name : of->namedType(); }
  std::string str() const;
};
bool operator==(const TypeRef& a, const TypeRef& b);

struct Argument {
  std::string name;
  Value value;
  Location loc;
};

struct Directive {
  std::string name;
  std::vector<Argument> arguments;
  Location loc;
};

struct Selection;

struct SelectionSet {
  std::vector<Selection> items;
  Location loc;
};

struct Selection {
  enum class Kind : std::uint8_t { Field, FragmentSpread, InlineFragment };
  Kind kind = Kind::Field;
  std::string alias;          // Field: empty when none
  std::string name;           // Field name, or the spread fragment's name
  std::string typeCondition;  // InlineFragment: empty when none
  std::vector<Argument> arguments;
  std::vector<Directive> directives;
  SelectionSet selectionSet;  // Field: empty items when it has none
  bool hasSelectionSet = false;
  Location loc;

  const std::string& responseKey() const { return alias.empty() ? name : alias; }
};

struct VariableDefinition {
  std::string name;
  TypeRef type;
  std::optional<Value> defaultValue;
  std::vector<Directive> directives;
  Location loc;
};

struct OperationDefinition {
  enum class Type : std::uint8_t { Query, Mutation, Subscription };
  Type type = Type::Query;
  std::string name;
  std::vector<VariableDefinition> variables;
  std::vector<Directive> directives;
  SelectionSet selectionSet;
  Location loc;
};

struct FragmentDefinition {
  std::string name;
  std::string typeCondition;
  std::vector<Directive> directives;
  SelectionSet selectionSet;
  Location loc;
};

struct Document {
  std::vector<OperationDefinition> operations;
  std::vector<FragmentDefinition> fragments;
};

struct ParseError {
  std::string message;
  Location loc;
};

// Bounds that keep a hostile document from exhausting the stack or the heap.
struct ParseLimits {
  std::size_t maxDepth = 48;
  std::size_t maxTokens = 50000;
};

struct ParseResult {
  std::optional<Document> document;
  std::optional<ParseError> error;
};

ParseResult parse(std::string_view source, const ParseLimits& limits = {});

}  // namespace ledgrove::gql
