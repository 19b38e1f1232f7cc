/*
 * Checks a parsed document against the schema in two stages, collecting messages instead of
 * stopping at the first. The first stage covers operation names, fragment names and conditions,
 * and fragment cycles. If it finds anything, the second stage is skipped, because that stage
 * follows spreads and relies on unique, acyclic fragments. The second stage walks each operation
 * from its root type through selections, arguments and literals, recording which variables and
 * fragments are used. Variables and the selection count start afresh for each operation, while
 * fragment use builds up across operations so that unused fragments can be reported last.
 */
#include "graphql/validate.h"

#include "graphql/values.h"

#include <functional>
#include <map>
#include <set>

namespace ledgrove::gql {

namespace {

std::string quote(const std::string& s) { return "'" + s + "'"; }

// Compares the written form, so an Int literal 1 and a Float literal 1.0 differ by kind, while two
// uses of one variable are equal because their text is the same name. The size tests come first so
// that both sides can be indexed with the same i.
bool sameValue(const Value& a, const Value& b) {
  if (a.kind != b.kind || a.text != b.text || a.boolean != b.boolean) return false;
  if (a.list.size() != b.list.size() || a.fields.size() != b.fields.size()) return false;
  for (std::size_t i = 0; i < a.list.size(); ++i)
    if (!sameValue(a.list[i], b.list[i])) return false;
  for (std::size_t i = 0; i < a.fields.size(); ++i)
    if (a.fields[i].name != b.fields[i].name || !sameValue(a.fields[i].value, b.fields[i].value)) return false;
  return true;
}

// Argument order does not matter: (a: 1, b: 2) equals (b: 2, a: 1). With unique names, equal sizes
// rule out an extra argument in b.
bool sameArguments(const std::vector<Argument>& a, const std::vector<Argument>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& x : a) {
    bool found = false;
    for (const auto& y : b)
      if (x.name == y.name) found = sameValue(x.value, y.value);
    if (!found) return false;
  }
  return true;
}

// A variable of type `var` may flow into a position of type `loc`.
bool allowedIn(const TypeRef& var, const TypeRef& loc) {
  // Both non-null wrappers come off together. For var [Int] and loc [Int!], the list branch strips
  // the lists and then this line refuses the nullable Int.
  if (loc.isNonNull()) return var.isNonNull() && allowedIn(*var.of, *loc.of);
  if (var.isNonNull()) return allowedIn(*var.of, loc);
  // Lists must match level by level. A variable of type Int is refused where [Int] is expected,
  // although checkLiteral accepts the literal 5 there.
  if (loc.kind == TypeRef::Kind::List) return var.kind == TypeRef::Kind::List && allowedIn(*var.of, *loc.of);
  if (var.kind == TypeRef::Kind::List) return false;
  return var.name == loc.name;
}

// One instance serves one run: errors and usage sets are not cleared when run starts. It keeps
// references to the caller's schema, document and limits, and pointers into the document, so these
// must outlive it.
class Validator {
 public:
  Validator(const Schema& s, const Document& d, const ValidationLimits& l) : schema_(s), doc_(d), limits_(l) {}

  std::vector<ValidationError> run() {
    checkDefinitions();
    // countRootKeys follows spreads without a guard of its own, so a cyclic fragment must not get
    // past this point.
    if (!errors_.empty()) return errors_;
    for (const auto& op : doc_.operations) checkOperation(op);
    // Must follow the operations, since checkSelections fills usedFragments_. A fragment spread
    // only from another unused fragment is reported too, because fragments are walked only where
    // an operation reaches them.
    for (const auto& f : doc_.fragments)
      if (!usedFragments_.count(f.name)) error("Fragment " + quote(f.name) + " is never used", f.loc);
    return errors_;
  }

 private:
  void error(std::string message, Location loc) { errors_.push_back({std::move(message), {loc}}); }

  void checkDefinitions() {
    std::set<std::string> names;
    bool anonymous = false;
    for (const auto& op : doc_.operations) {
      if (op.name.empty())
        anonymous = true;
      else if (!names.insert(op.name).second)
        error("There can be only one operation named " + quote(op.name), op.loc);
    }
    if (anonymous && doc_.operations.size() > 1)
      error("An anonymous operation must be the only defined operation", doc_.operations.front().loc);
    std::set<std::string> frags;
    for (const auto& f : doc_.fragments) {
      if (!frags.insert(f.name).second) error("There can be only one fragment named " + quote(f.name), f.loc);
      fragments_[f.name] = &f;
      const TypeDef* t = schema_.type(f.typeCondition);
      if (!t)
        error("Unknown type " + quote(f.typeCondition), f.loc);
      else if (t->kind != TypeKind::Object)
        error("Fragment " + quote(f.name) + " cannot condition on non composite type " + quote(f.typeCondition), f.loc);
    }
    // fragment cycles would make every later walk endless
    std::map<std::string, int> state;
    // In state, 0 is unvisited, 1 is on the current path and 2 is finished; operator[] gives 0 for
    // a new name. If A spreads B and B spreads A, visiting A marks both 1, and the spread of A
    // inside B is reported.
    std::function<void(const FragmentDefinition&)> visit = [&](const FragmentDefinition& f) {
      state[f.name] = 1;
      std::function<void(const SelectionSet&)> walk = [&](const SelectionSet& set) {
        for (const auto& s : set.items) {
          if (s.kind == Selection::Kind::FragmentSpread) {
            auto it = fragments_.find(s.name);
            if (it == fragments_.end()) continue;
            if (state[s.name] == 1) {
              error("Cannot spread fragment " + quote(s.name) + " within itself", s.loc);
            } else if (state[s.name] == 0) {
              visit(*it->second);
            }
          } else if (s.hasSelectionSet) {
            walk(s.selectionSet);
          }
        }
      };
      walk(f.selectionSet);
      // A finished fragment may be spread again without error, since use from two places is no
      // cycle, and its body is searched only once.
      state[f.name] = 2;
    };
    for (const auto& f : doc_.fragments)
      if (state[f.name] == 0) visit(f);
  }

  void checkDirectives(const std::vector<Directive>& dirs, bool executableLocation) {
    std::set<std::string> seen;
    for (const auto& d : dirs) {
      if (d.name != "include" && d.name != "skip") {
        error("Unknown directive " + quote(d.name), d.loc);
        continue;
      }
      if (!executableLocation) {
        error("Directive " + quote(d.name) + " may not be used here", d.loc);
        continue;
      }
      if (!seen.insert(d.name).second) error("The directive " + quote(d.name) + " can only be used once here", d.loc);
      // Both directives take the one argument if: Boolean!. Going through checkArguments also
      // marks a variable given there as used.
      static const InputValueDef ifArg{"if", TypeRef::nonNull(TypeRef::named("Boolean"))};
      checkArguments(d.arguments, {ifArg}, "directive " + quote(d.name), d.loc);
    }
  }

  void checkOperation(const OperationDefinition& op) {
    const TypeDef* root = op.type == OperationDefinition::Type::Query      ? &schema_.query()
                          : op.type == OperationDefinition::Type::Mutation ? schema_.mutation()
                                                                           : schema_.subscription();
    const char* kind = op.type == OperationDefinition::Type::Query      ? "query"
                       : op.type == OperationDefinition::Type::Mutation ? "mutation"
                                                                        : "subscription";
    // The mutation and subscription roots can be null. The walk needs a root type, so the
    // operation is dropped after one error.
    if (!root) {
      error(std::string("Schema is not configured for ") + kind + "s", op.loc);
      return;
    }
    // Variables belong to one operation, so a fragment shared by two operations is checked against
    // each one's own variables in turn.
    variables_.clear();
    usedVariables_.clear();
    for (const auto& v : op.variables) {
      if (variables_.count(v.name)) {
        error("There can be only one variable named " + quote("$" + v.name), v.loc);
        continue;
      }
      variables_[v.name] = &v;
      const TypeDef* t = schema_.type(v.type.namedType());
      if (!t)
        error("Unknown type " + quote(v.type.namedType()), v.loc);
      else if (t->kind == TypeKind::Object)
        error("Variable " + quote("$" + v.name) + " cannot be non-input type " + quote(v.type.str()), v.loc);
      else if (v.defaultValue)
        checkLiteral(*v.defaultValue, v.type, "variable " + quote("$" + v.name), true);
      checkDirectives(v.directives, false);
    }
    checkDirectives(op.directives, false);
    if (op.type == OperationDefinition::Type::Subscription) {
      // Response keys are collected in a set, so the same field selected twice counts once, while
      // two aliases of one field count as two.
      std::set<std::string> keys;
      countRootKeys(op.selectionSet, keys);
      if (keys.size() != 1) error("Subscription must select only one top level field", op.loc);
    }
    fieldCount_ = 0;
    std::set<std::string> spreadPath;
    checkSelectionSet(op.selectionSet, *root, 1, spreadPath);
    for (const auto& v : op.variables)
      if (!usedVariables_.count(v.name))
        error("Variable " + quote("$" + v.name) + " is never used in operation " + quote(op.name), v.loc);
  }

  void countRootKeys(const SelectionSet& set, std::set<std::string>& keys) {
    for (const auto& s : set.items) {
      if (s.kind == Selection::Kind::Field)
        keys.insert(s.responseKey());
      else if (s.kind == Selection::Kind::InlineFragment)
        countRootKeys(s.selectionSet, keys);
      else if (auto it = fragments_.find(s.name); it != fragments_.end())
        countRootKeys(it->second->selectionSet, keys);
    }
  }

  // Starts a new field level with an empty key map, since response keys collide only within one
  // object. With the default limit of 12, a set at depth 12 is walked and one at depth 13 is
  // reported and left unwalked.
  void checkSelectionSet(const SelectionSet& set, const TypeDef& parent, std::size_t depth, std::set<std::string>& spreadPath) {
    if (depth > limits_.maxSelectionDepth) {
      error("Query is nested too deeply", set.loc);
      return;
    }
    std::map<std::string, const Selection*> byKey;
    checkSelections(set, parent, depth, spreadPath, byKey);
  }

  // Walks one field level. Inline fragments and spreads call back in with the same depth and
  // byKey, because their fields merge into the enclosing object and must be compared with its
  // keys.
  void checkSelections(const SelectionSet& set, const TypeDef& parent, std::size_t depth, std::set<std::string>& spreadPath,
                       std::map<std::string, const Selection*>& byKey) {
    for (const auto& s : set.items) {
      // The counter keeps rising past the limit, so only the first excess selection gives an
      // error: with 2000 allowed, number 2001 is reported and later ones just return. Spreads
      // count along with their contents, so a fragment of three fields spread twice costs eight.
      if (++fieldCount_ > limits_.maxFields) {
        if (fieldCount_ == limits_.maxFields + 1) error("Query selects too many fields", s.loc);
        return;
      }
      checkDirectives(s.directives, true);
      switch (s.kind) {
        case Selection::Kind::Field: checkField(s, parent, depth, spreadPath, byKey); break;
        case Selection::Kind::InlineFragment: {
          const TypeDef* t = &parent;
          if (!s.typeCondition.empty()) {
            t = schema_.type(s.typeCondition);
            if (!t) {
              error("Unknown type " + quote(s.typeCondition), s.loc);
              break;
            }
            // Types are compared by address, so the schema must hand out one object per type name,
            // the same one here as for roots and fields.
            if (t != &parent) {
              error("Fragment cannot be spread here as objects of type " + quote(parent.name) + " can never be of type " +
                        quote(t->name),
                    s.loc);
              break;
            }
          }
          checkSelections(s.selectionSet, *t, depth, spreadPath, byKey);
          break;
        }
        case Selection::Kind::FragmentSpread: {
          auto it = fragments_.find(s.name);
          if (it == fragments_.end()) {
            error("Unknown fragment " + quote(s.name), s.loc);
            break;
          }
          // Recorded before the type test, so a fragment spread in the wrong place is not reported
          // as unused too.
          usedFragments_.insert(s.name);
          const FragmentDefinition& f = *it->second;
          const TypeDef* t = schema_.type(f.typeCondition);
          if (!t) break;
          if (t != &parent) {
            error("Fragment " + quote(s.name) + " cannot be spread here as objects of type " + quote(parent.name) +
                      " can never be of type " + quote(t->name),
                  s.loc);
            break;
          }
          if (spreadPath.count(s.name)) break;  // reported as a cycle already
          // spreadPath holds the fragments being expanded now, not those ever seen. The erase
          // after the walk lets the same fragment be spread again elsewhere and checked there.
          spreadPath.insert(s.name);
          checkSelections(f.selectionSet, *t, depth, spreadPath, byKey);
          spreadPath.erase(s.name);
          break;
        }
      }
    }
  }

  void checkField(const Selection& s, const TypeDef& parent, std::size_t depth, std::set<std::string>& spreadPath,
                  std::map<std::string, const Selection*>& byKey) {
    // Handled before the schema lookup because GraphQL offers this field without a declaration. It
    // still goes through noteKey, so an alias can clash with it.
    if (s.name == "__typename") {
      if (!s.arguments.empty()) error("Field '__typename' takes no arguments", s.loc);
      if (s.hasSelectionSet) error("Field '__typename' must not have a selection", s.loc);
      noteKey(s, byKey);
      return;
    }
    const FieldDef* f = parent.field(s.name);
    if (!f) {
      error(
          "Validation error of type FieldUndefined: Field " + quote(s.name) + " in type " + quote(parent.name) + " is undefined",
          s.loc);
      return;
    }
    // Noted only once the field is known, so an undefined field does not become the reference for
    // later selections.
    noteKey(s, byKey);
    checkArguments(s.arguments, f->args, "field " + quote(s.name), s.loc);
    const std::string& named = f->type.namedType();
    const TypeDef* t = schema_.type(named);
    if (!t) return;
    if (t->kind == TypeKind::Object) {
      if (!s.hasSelectionSet) {
        error("Field " + quote(s.name) + " of type " + quote(f->type.str()) + " must have a selection of subfields", s.loc);
        return;
      }
      checkSelectionSet(s.selectionSet, *t, depth + 1, spreadPath);
    } else if (s.hasSelectionSet) {
      error("Field " + quote(s.name) + " must not have a selection since type " + quote(f->type.str()) + " has no subfields",
            s.loc);
    }
  }

  // Two selections under one response key must ask for the same thing.
  void noteKey(const Selection& s, std::map<std::string, const Selection*>& byKey) {
    // emplace keeps the first selection for a key, and later ones are compared with it. x: name
    // and x: title conflict, as do f(n: 1) and f(n: 2), while an exact repeat passes.
    auto [it, inserted] = byKey.emplace(s.responseKey(), &s);
    if (inserted) return;
    const Selection& other = *it->second;
    if (other.name != s.name || !sameArguments(other.arguments, s.arguments))
      error("Fields " + quote(s.responseKey()) + " conflict because they differ in field name or arguments", s.loc);
  }

  void checkArguments(const std::vector<Argument>& given, const std::vector<InputValueDef>& defs, const std::string& owner,
                      Location loc) {
    std::set<std::string> seen;
    for (const auto& a : given) {
      if (!seen.insert(a.name).second) {
        error("There can be only one argument named " + quote(a.name), a.loc);
        continue;
      }
      const InputValueDef* def = nullptr;
      for (const auto& d : defs)
        if (d.name == a.name) def = &d;
      if (!def) {
        error("Unknown argument " + quote(a.name) + " on " + owner, a.loc);
        continue;
      }
      checkLiteral(a.value, def->type, "argument " + quote(a.name), false);
    }
    // An argument given as null counts as seen here; checkLiteral has already reported it against
    // the non-null type.
    for (const auto& d : defs)
      if (d.type.isNonNull() && !seen.count(d.name)) error("Missing required argument " + quote(d.name) + " on " + owner, loc);
  }

  // Checks the shape of a literal; variables are checked for a compatible declared type.
  void checkLiteral(const Value& v, const TypeRef& type, const std::string& where, bool isConst) {
    // Variables are handled before any wrapper is removed, so the declared type is compared with
    // the full type of the position.
    if (v.kind == Value::Kind::Variable) {
      if (isConst) return;  // the parser refuses these already
      usedVariables_.insert(v.text);
      auto it = variables_.find(v.text);
      if (it == variables_.end()) {
        error("Variable " + quote("$" + v.text) + " is not defined", v.loc);
        return;
      }
      // A local copy, so the declaration stays unchanged and the message shows the declared type.
      // With $n: Int = 5 the copy becomes Int! and fits an Int! position.
      TypeRef varType = it->second->type;
      // a non-null default lets a nullable variable feed a non-null position
      if (!varType.isNonNull() && type.isNonNull() && it->second->defaultValue &&
          it->second->defaultValue->kind != Value::Kind::Null)
        varType = TypeRef::nonNull(varType);
      if (!allowedIn(varType, type))
        error("Variable " + quote("$" + v.text) + " of type " + quote(it->second->type.str()) +
                  " used in position expecting type " + quote(type.str()),
              v.loc);
      return;
    }
    if (type.isNonNull()) {
      if (v.kind == Value::Kind::Null) {
        error("Expected non-null value of type " + quote(type.str()) + " for " + where, v.loc);
        return;
      }
      checkLiteral(v, *type.of, where, isConst);
      return;
    }
    if (v.kind == Value::Kind::Null) return;
    if (type.kind == TypeRef::Kind::List) {
      // A value that is not a list stands for a list of one, so 5 for [Int] is checked as Int.
      if (v.kind == Value::Kind::List)
        for (const auto& item : v.list) checkLiteral(item, *type.of, where, isConst);
      else
        checkLiteral(v, *type.of, where, isConst);
      return;
    }
    const TypeDef* t = schema_.type(type.name);
    if (!t) return;
    if (t->kind == TypeKind::InputObject) {
      if (v.kind != Value::Kind::Object) {
        error("Expected value of type " + quote(type.name) + " for " + where, v.loc);
        return;
      }
      std::set<std::string> seen;
      for (const auto& f : v.fields) {
        if (!seen.insert(f.name).second) {
          error("There can be only one input field named " + quote(f.name), f.loc);
          continue;
        }
        const InputValueDef* def = t->inputField(f.name);
        if (!def) {
          error("Field " + quote(f.name) + " is not defined by type " + quote(t->name), f.loc);
          continue;
        }
        checkLiteral(f.value, def->type, where, isConst);
      }
      // A field given as null is in seen and was reported by the recursive call, so this loop
      // covers only fields left out.
      for (const auto& d : t->inputFields)
        if (d.type.isNonNull() && !seen.count(d.name))
          error("Field " + quote(t->name + "." + d.name) + " of required type " + quote(d.type.str()) + " was not provided",
                v.loc);
      return;
    }
    if (v.kind == Value::Kind::List || v.kind == Value::Kind::Object) {
      // structured literals only fit JSON scalars; their variables are still uses
      if (type.name != "AWSJSON") error("Expected value of type " + quote(type.name) + " for " + where, v.loc);
      // Runs after the error as well, so variables inside a refused literal are not also reported
      // as unused.
      markVariables(v);
      return;
    }
    // Only plain literals for named types get this far. Variables have returned above, so an empty
    // variables object is enough.
    Coercion c = valueFromAst(schema_, v, type, nlohmann::json::object());
    if (!c.ok()) error("Invalid value for " + where + ": " + c.error, v.loc);
  }

  // Inside free-form JSON there is no expected type, so a variable is only checked for being
  // defined.
  void markVariables(const Value& v) {
    if (v.kind == Value::Kind::Variable) {
      usedVariables_.insert(v.text);
      if (!variables_.count(v.text)) error("Variable " + quote("$" + v.text) + " is not defined", v.loc);
    }
    for (const auto& i : v.list) markVariables(i);
    for (const auto& f : v.fields) markVariables(f.value);
  }

  const Schema& schema_;
  const Document& doc_;
  const ValidationLimits& limits_;
  std::vector<ValidationError> errors_;
  std::map<std::string, const FragmentDefinition*> fragments_;
  std::set<std::string> usedFragments_;
  std::map<std::string, const VariableDefinition*> variables_;
  std::set<std::string> usedVariables_;
  std::size_t fieldCount_ = 0;
};

}  // namespace

std::vector<ValidationError> validate(const Schema& schema, const Document& doc, const ValidationLimits& limits) {
  return Validator(schema, doc, limits).run();
}

}  // namespace ledgrove::gql
