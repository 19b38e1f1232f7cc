/*
 * Turns request variables and document literals into JSON that fits a schema input type. Two
 * recursive walks do the work, one over JSON and one over the AST; both peel off non-null and list
 * wrappers, then handle input objects field by field, and they share the leaf checks for enums and
 * many scalars. A misfit is thrown as a private exception, gains field names on its way up, and is
 * turned into an error text at the public entry points. An empty optional travels through both
 * walks to mean absent, apart from JSON null. Variables must be coerced before literals that use
 * them.
 */
#include "graphql/values.h"

#include "core/bounded_json.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

namespace ledgrove::gql {

namespace {

// Carries a misfit out of the recursion. coerceVariable and valueFromAst catch it; exceptions of
// other types pass through them.
struct Bad {
  std::string message;
};

// The bounds test lets callers probe past the end of the text and simply get false. The cast is
// needed because isdigit is undefined for negative char values.
bool digits(const std::string& s, std::size_t pos, std::size_t n) {
  if (pos + n > s.size()) return false;
  for (std::size_t i = pos; i < pos + n; ++i)
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

int num(const std::string& s, std::size_t pos, std::size_t n) { return std::atoi(s.substr(pos, n).c_str()); }

// The length test comes before s[4] and s[7] are read. On success pos is 10, just past the date,
// where the caller goes on with a time or an offset.
bool validDate(const std::string& s, std::size_t& pos) {
  if (!digits(s, 0, 4) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2)) return false;
  int m = num(s, 5, 2), d = num(s, 8, 2);
  pos = 10;
  return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

// Accepts Z, or a sign with hh:mm and optional :ss, and requires the text to end there. For
// +05:30, pos moves on by 6 and reaches the end; +05:30:15 needs the last line. With nothing left,
// the answer depends on required.
bool validOffset(const std::string& s, std::size_t pos, bool required) {
  if (pos == s.size()) return !required;
  if (s[pos] == 'Z') return pos + 1 == s.size();
  if (s[pos] != '+' && s[pos] != '-') return false;
  if (!digits(s, pos + 1, 2) || pos + 3 >= s.size() || s[pos + 3] != ':' || !digits(s, pos + 4, 2)) return false;
  pos += 6;
  if (pos == s.size()) return true;
  return s[pos] == ':' && digits(s, pos + 1, 2) && pos + 3 == s.size();
}

// Reads hh:mm, then optional seconds with a fraction of one to nine digits, and leaves pos after
// what it read. From position 0, 10:15:30.123 moves pos to 5, 8 and then 12. In 10:15.5 it stops
// at the dot, which validOffset then refuses.
bool validTime(const std::string& s, std::size_t& pos) {
  if (!digits(s, pos, 2) || pos + 2 >= s.size() || s[pos + 2] != ':' || !digits(s, pos + 3, 2)) return false;
  int h = num(s, pos, 2), mi = num(s, pos + 3, 2);
  pos += 5;
  if (pos < s.size() && s[pos] == ':') {
    if (!digits(s, pos + 1, 2) || num(s, pos + 1, 2) > 59) return false;
    pos += 3;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      std::size_t start = pos;
      while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) ++pos;
      if (pos == start || pos - start > 9) return false;
    }
  }
  return h <= 23 && mi <= 59;
}

Json coerceLeaf(const Schema& schema, const Json& v, const std::string& typeName) {
  const TypeDef* t = schema.type(typeName);
  if (!t) throw Bad{"unknown type " + typeName};
  if (t->kind == TypeKind::Enum) {
    if (v.is_string())
      for (const auto& e : t->enumValues)
        if (e == v.get_ref<const std::string&>()) return v;
    throw Bad{"not a value of " + typeName};
  }
  const std::string& s = typeName;
  if (s == "Int" || s == "AWSTimestamp") {
    if (v.is_number_integer()) {
      // Unsigned values are compared as unsigned, because reading a very large one as int64 would
      // wrap to a negative number. AWSTimestamp skips this limit and keeps its integer as given.
      if (s == "Int" && (v.is_number_unsigned() ? v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int32_t>::max())
                                                : (v.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max() ||
                                                   v.get<std::int64_t>() < std::numeric_limits<std::int32_t>::min())))
        throw Bad{"Int cannot represent a value outside 32 bits"};
      return v;
    }
    if (v.is_number_float()) {
      double d = v.get<double>();
      // A whole float such as 3.0 becomes the integer 3, while 3.5 falls through to the throw. The
      // range test keeps the cast to int64 defined.
      if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) <= 2147483647.0) return Json(std::int64_t(d));
    }
    throw Bad{"expected an Int"};
  }
  if (s == "Float") {
    if (v.is_number()) return Json(v.get<double>());
    throw Bad{"expected a Float"};
  }
  if (s == "Boolean") {
    if (v.is_boolean()) return v;
    throw Bad{"expected a Boolean"};
  }
  if (s == "ID") {
    if (v.is_string()) return v;
    // IDs leave here as strings, so the number 42 becomes the text 42.
    if (v.is_number_integer()) return Json(v.dump());
    throw Bad{"expected an ID"};
  }
  if (s == "AWSJSON") {
    // JSON fields are stored as text; a structured value is written out as text
    if (v.is_string()) {
      if (!validScalarText(s, v.get_ref<const std::string&>()))
        throw Bad{svc::jsonTooDeep(v.get_ref<const std::string&>()) ? svc::kJsonTooDeep : "AWSJSON text is not valid JSON"};
      return v;
    }
    // The replace handler substitutes invalid UTF-8; the default handler would throw an exception
    // that the callers' catch for Bad does not cover.
    return Json(v.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  if (!v.is_string()) throw Bad{"expected a " + s};
  // validScalarText returns true for names it has no rule for, so other scalars, String among
  // them, need only be strings.
  if (!validScalarText(s, v.get_ref<const std::string&>())) throw Bad{"not a valid " + s};
  return v;
}

std::optional<Json> coerce(const Schema& schema, const Json* v, const TypeRef& type);

Json coerceInputObject(const Schema& schema, const Json& v, const TypeDef& t) {
  if (!v.is_object()) throw Bad{"expected an object of type " + t.name};
  for (const auto& [k, _] : v.items())
    if (!t.inputField(k)) throw Bad{"field '" + k + "' is not defined in " + t.name};
  Json out = Json::object();
  for (const auto& f : t.inputFields) {
    // A missing field is passed on as a null pointer, so coerce decides: it throws for a non-null
    // type, or returns nothing and the key stays out of the result. A field given as null stays in
    // the result as null.
    auto it = v.find(f.name);
    try {
      std::optional<Json> c = coerce(schema, it == v.end() ? nullptr : &*it, f.type);
      if (c) out[f.name] = std::move(*c);
    } catch (const Bad& b) {
      throw Bad{"field '" + f.name + "': " + b.message};
    }
  }
  return out;
}

std::optional<Json> coerce(const Schema& schema, const Json* v, const TypeRef& type) {
  if (type.kind == TypeRef::Kind::NonNull) {
    // Absent and null are both refused here, before the lines below tell them apart for nullable
    // types.
    if (!v || v->is_null()) throw Bad{"a value of non-null type " + type.str() + " is required"};
    return coerce(schema, v, *type.of);
  }
  if (!v) return std::nullopt;
  if (v->is_null()) return Json(nullptr);
  if (type.kind == TypeRef::Kind::List) {
    Json out = Json::array();
    if (v->is_array()) {
      // The optional can be dereferenced unchecked because coerce returns nullopt only for a null
      // pointer, and an item's address is never null.
      for (const auto& item : *v) out.push_back(*coerce(schema, &item, *type.of));
    } else {
      out.push_back(*coerce(schema, v, *type.of));  // a single value stands for a list of one
    }
    return out;
  }
  const TypeDef* t = schema.type(type.name);
  if (!t) throw Bad{"unknown type " + type.name};
  if (t->kind == TypeKind::InputObject) return coerceInputObject(schema, *v, *t);
  if (t->kind == TypeKind::Object) throw Bad{type.name + " is not an input type"};
  return coerceLeaf(schema, *v, type.name);
}

std::optional<Json> fromAst(const Schema& schema, const Value& ast, const TypeRef& type, const Json& vars) {
  if (ast.kind == Value::Kind::Variable) {
    auto it = vars.find(ast.text);
    if (it == vars.end()) {
      if (type.isNonNull()) throw Bad{"variable '" + ast.text + "' is required"};
      return std::nullopt;
    }
    if (type.isNonNull() && it->is_null()) throw Bad{"a value of non-null type " + type.str() + " is required"};
    return *it;  // coerced to a compatible type when the variables were read
  }
  if (type.kind == TypeRef::Kind::NonNull) {
    if (ast.kind == Value::Kind::Null) throw Bad{"a value of non-null type " + type.str() + " is required"};
    return fromAst(schema, ast, *type.of, vars);
  }
  if (ast.kind == Value::Kind::Null) return Json(nullptr);
  if (type.kind == TypeRef::Kind::List) {
    Json out = Json::array();
    if (ast.kind == Value::Kind::List) {
      for (const auto& item : ast.list) {
        auto c = fromAst(schema, item, *type.of, vars);
        // An absent variable becomes null so that later items keep their places: [$a, 2] without a
        // gives [null, 2]. If the item type is non-null, the call above has already thrown.
        out.push_back(c ? *c : Json(nullptr));
      }
    } else {
      auto c = fromAst(schema, ast, *type.of, vars);
      if (c) out.push_back(*c);
    }
    return out;
  }
  const TypeDef* t = schema.type(type.name);
  if (!t) throw Bad{"unknown type " + type.name};
  if (t->kind == TypeKind::InputObject) {
    if (ast.kind != Value::Kind::Object) throw Bad{"expected an object of type " + t->name};
    Json out = Json::object();
    for (const auto& f : ast.fields) {
      if (!t->inputField(f.name)) throw Bad{"field '" + f.name + "' is not defined in " + t->name};
      if (out.contains(f.name)) throw Bad{"field '" + f.name + "' is given twice"};
      out[f.name] = nullptr;  // placeholder: checked for duplicates only
    }
    // Clearing the placeholders matters for absent variables: in {a: $x} with x missing, a must
    // stay out of the result, and a leftover placeholder would turn it into null.
    out = Json::object();
    for (const auto& def : t->inputFields) {
      const Value* given = nullptr;
      for (const auto& f : ast.fields)
        if (f.name == def.name) given = &f.value;
      if (!given) {
        if (def.type.isNonNull()) throw Bad{"field '" + def.name + "' of " + t->name + " is required"};
        continue;
      }
      try {
        auto c = fromAst(schema, *given, def.type, vars);
        if (c) out[def.name] = std::move(*c);
      } catch (const Bad& b) {
        throw Bad{"field '" + def.name + "': " + b.message};
      }
    }
    return out;
  }
  if (t->kind == TypeKind::Enum) {
    // A literal enum value must be a bare name, so a quoted string is refused even if its text
    // matches. JSON has no enum kind, so variables arrive as strings and go straight to
    // coerceLeaf.
    if (ast.kind != Value::Kind::Enum) throw Bad{"expected an enum value of " + t->name};
    return coerceLeaf(schema, Json(ast.text), t->name);
  }
  // literals of the wrong kind are refused rather than converted
  switch (ast.kind) {
    case Value::Kind::Int: {
      if (type.name == "Float") return Json(std::strtod(ast.text.c_str(), nullptr));
      if (type.name == "ID") return Json(ast.text);
      if (type.name != "Int" && type.name != "AWSTimestamp") throw Bad{"expected a " + type.name};
      // strtoll reports overflow through errno and does not reset it, so an old ERANGE would look
      // like a failure here. Values that fit 64 bits still get the 32-bit test for Int in
      // coerceLeaf.
      errno = 0;
      long long n = std::strtoll(ast.text.c_str(), nullptr, 10);
      if (errno == ERANGE) throw Bad{"Int cannot represent a value outside 32 bits"};
      return coerceLeaf(schema, Json(std::int64_t(n)), type.name);
    }
    case Value::Kind::Float:
      // Stricter than the JSON path: the literal 3.0 is refused for Int, while a variable holding
      // 3.0 is accepted.
      if (type.name != "Float") throw Bad{"expected a " + type.name};
      return Json(std::strtod(ast.text.c_str(), nullptr));
    case Value::Kind::String:
      if (type.name == "Int" || type.name == "Float" || type.name == "Boolean" || type.name == "AWSTimestamp")
        throw Bad{"expected a " + type.name};
      return coerceLeaf(schema, Json(ast.text), type.name);
    case Value::Kind::Boolean:
      if (type.name != "Boolean") throw Bad{"expected a " + type.name};
      return Json(ast.boolean);
    case Value::Kind::List:
    case Value::Kind::Object:
      if (type.name == "AWSJSON") {
        // a structured literal for a JSON field: build it with the variables in place
        std::function<Json(const Value&)> plain = [&](const Value& v) -> Json {
          switch (v.kind) {
            case Value::Kind::Variable: {
              auto it = vars.find(v.text);
              return it == vars.end() ? Json(nullptr) : *it;
            }
            case Value::Kind::Int: return Json(std::strtoll(v.text.c_str(), nullptr, 10));
            case Value::Kind::Float: return Json(std::strtod(v.text.c_str(), nullptr));
            case Value::Kind::String:
            case Value::Kind::Enum: return Json(v.text);
            case Value::Kind::Boolean: return Json(v.boolean);
            case Value::Kind::Null: return Json(nullptr);
            case Value::Kind::List: {
              Json a = Json::array();
              for (const auto& i : v.list) a.push_back(plain(i));
              return a;
            }
            case Value::Kind::Object: {
              Json o = Json::object();
              for (const auto& f : v.fields) o[f.name] = plain(f.value);
              return o;
            }
          }
          return Json(nullptr);
        };
        return Json(plain(ast).dump(-1, ' ', false, Json::error_handler_t::replace));
      }
      throw Bad{"expected a " + type.name};
    // Reached by a bare enum name given for a scalar; variables and nulls have returned earlier.
    default: throw Bad{"expected a " + type.name};
  }
}

}  // namespace

bool validScalarText(const std::string& scalar, const std::string& s) {
  if (scalar == "AWSDate") {
    std::size_t pos = 0;
    return validDate(s, pos) && validOffset(s, pos, false);
  }
  if (scalar == "AWSDateTime") {
    std::size_t pos = 0;
    if (!validDate(s, pos) || pos >= s.size() || s[pos] != 'T') return false;
    ++pos;
    // The offset is required here but optional for AWSDate and AWSTime, so 2024-01-15T10:15Z
    // passes and 2024-01-15T10:15 does not.
    return validTime(s, pos) && validOffset(s, pos, true);
  }
  if (scalar == "AWSTime") {
    std::size_t pos = 0;
    return validTime(s, pos) && validOffset(s, pos, false);
  }
  // Depth is tested first, so the parser only runs on text within the nesting limit.
  if (scalar == "AWSJSON") return !svc::jsonTooDeep(s) && Json::accept(s);
  if (scalar == "AWSEmail") {
    auto at = s.find('@');
    // Needs exactly one @ with at least one character on each side: a@b passes, a@b@c does not.
    return at != std::string::npos && at > 0 && at + 1 < s.size() && s.find('@', at + 1) == std::string::npos;
  }
  return true;
}

// A null pointer stands for an absent value. On failure value is left empty, just as for an absent
// input, so callers must test ok() before reading meaning into an empty value.
Coercion coerceVariable(const Schema& schema, const Json* value, const TypeRef& type) {
  Coercion c;
  try {
    c.value = coerce(schema, value, type);
  } catch (const Bad& b) {
    c.error = b.message;
  }
  return c;
}

Coercion valueFromAst(const Schema& schema, const Value& ast, const TypeRef& type, const Json& variables) {
  Coercion c;
  try {
    c.value = fromAst(schema, ast, type, variables);
  } catch (const Bad& b) {
    c.error = b.message;
  }
  return c;
}

}  // namespace ledgrove::gql
