/*
 * Runs GraphQL requests against a schema and answers with JSON text. A request's document is
 * parsed and validated, or taken from the cache of documents checked before; then its operation is
 * picked, its variables are coerced, and an executor walks the selection, resolving fields and
 * appending their values to one string. A field's error joins a list written after the data, and
 * its null climbs to the nearest nullable parent, while an oversized answer is dropped whole.
 * Subscriptions split this path: they are prepared once, and the kept state is then run again for
 * each new row.
 */
#include "graphql/execute.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <variant>

#include "core/bounded_json.h"
#include "core/error.h"
#include "graphql/values.h"

namespace ledgrove::gql {

using OJson = nlohmann::ordered_json;
using svc::ErrorKind;
using svc::ServiceError;
using svc::writeJsonString;

namespace {

using PathItem = std::variant<std::string, std::size_t>;
using Path = std::vector<PathItem>;

// Response keys stay strings and list positions stay numbers, so the second item's id under
// `items` ends in "items", 1, "id".
OJson pathJson(const Path& p) {
  OJson a = OJson::array();
  for (const auto& i : p) {
    if (auto* s = std::get_if<std::string>(&i))
      a.push_back(*s);
    else
      a.push_back(std::get<std::size_t>(i));
  }
  return a;
}

OJson locationsJson(const std::vector<Location>& locs) {
  OJson a = OJson::array();
  for (const auto& l : locs) a.push_back(OJson{{"line", l.line}, {"column", l.column}, {"sourceName", nullptr}});
  return a;
}

// The JSON type keeps insertion order, so the order of these assignments is the order of keys the
// client sees. `data` and `errorInfo` are present but null in each entry.
OJson errorEntry(const std::string& errorType, const std::string& message, const OJson& path, const std::vector<Location>& locs) {
  OJson e = OJson::object();
  e["path"] = path;
  e["data"] = nullptr;
  e["errorType"] = errorType;
  e["errorInfo"] = nullptr;
  e["locations"] = locationsJson(locs);
  e["message"] = message;
  return e;
}

// How completing a value ended: written, written as null, or failed (a non-null field had
// no value), in which case the nearest nullable parent becomes null.
enum class Done { Value, Null, Failed };

using FieldGroup = std::pair<std::string, std::vector<const Selection*>>;

// Thrown past every field's own error handling: an answer over its size is no answer.
struct AnswerTooLarge {};

// Holds the state of a single run. The row count and the error list are not reset, so each run
// needs an executor of its own. Schema, document, variables and limits are held by reference and
// must outlive it.
class Executor {
 public:
  Executor(const Schema& s, Resolvers& r, const Document& d, const Json& vars, const ExecutionLimits& l)
      : schema_(s), resolvers_(r), doc_(d), vars_(vars), limits_(l) {}

  // A subscription runs once per new row, which its root field then answers with.
  void setEventRow(const Json* row) { eventRow_ = row; }

  // The response body as text, {"data": ..., "errors": [...]}: the answer is written as its
  // fields are completed, with no tree of it built first.
  std::string run(const OperationDefinition& op) {
    // The chosen root is dereferenced below, so the schema must define the operation's type by the
    // time a document gets here.
    const TypeDef* root = op.type == OperationDefinition::Type::Query      ? &schema_.query()
                          : op.type == OperationDefinition::Type::Mutation ? schema_.mutation()
                                                                           : schema_.subscription();
    // Set before the walk, because the rights check recognises a root field by comparing its
    // parent's address with this one.
    rootType_ = root;
    Path path;
    std::string out = "{\"data\":";
    // Marks where the data value begins, just after the 8 characters of {"data":. If a failure
    // climbs all the way up, the text is cut back to here and null takes the value's place.
    const std::size_t data = out.size();
    try {
      if (completeObject(*root, Json::object(), {&op.selectionSet}, path, out) == Done::Failed) {
        out.resize(data);
        out += "null";
      }
    } catch (const AnswerTooLarge&) {
      // The swap releases the large buffer at once, where clearing it could keep its memory.
      // Errors gathered so far are left out too: the size error stands alone.
      std::string().swap(out);
      OJson only = OJson::array();
      // The shift turns bytes into whole MiB, rounding down: 10485760 >> 20 is 10.
      only.push_back(errorEntry("LimitExceededException",
                                "the answer would be larger than " + std::to_string(limits_.maxAnswerBytes >> 20) +
                                    " MiB; ask for fewer records or fields in one request",
                                nullptr, {}));
      return "{\"data\":null,\"errors\":" + only.dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
    }
    // The key is left out when nothing went wrong. The replace handler substitutes invalid UTF-8
    // in messages, where the default would throw.
    if (!errors_.empty()) {
      out += ",\"errors\":";
      out += errors_.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    out += '}';
    return out;
  }

 private:
  void addError(const std::string& type, const std::string& message, const Path& path, Location loc) {
    errors_.push_back(errorEntry(type, message, pathJson(path), {loc}));
  }

  // Tells whether a selection takes part. A condition that does not coerce to a boolean counts as
  // false, so `skip` then keeps the selection and `include` drops it. With both present, either
  // one can drop it: skip true wins over include true. Other directives have no effect here.
  bool included(const std::vector<Directive>& dirs) {
    for (const auto& d : dirs) {
      bool value = false;
      for (const auto& a : d.arguments) {
        Coercion c = valueFromAst(schema_, a.value, TypeRef::nonNull(TypeRef::named("Boolean")), vars_);
        value = c.ok() && c.value && c.value->is_boolean() && c.value->get<bool>();
      }
      if (d.name == "skip" && value) return false;
      if (d.name == "include" && !value) return false;
    }
    return true;
  }

  // Flattens a selection set into groups by response key, in the order keys first appear. For `a {
  // x } a { y }` there is one group, `a`, holding both selections, so the field is resolved once
  // and its sub-selections are merged later. Fragments count only when their condition names this
  // exact type. The groups point into the document.
  void collect(const TypeDef& type, const SelectionSet& set, std::vector<FieldGroup>& out, std::set<std::string>& seen) {
    for (const auto& s : set.items) {
      if (!included(s.directives)) continue;
      switch (s.kind) {
        case Selection::Kind::Field: {
          auto it = std::find_if(out.begin(), out.end(), [&](const FieldGroup& g) { return g.first == s.responseKey(); });
          if (it == out.end())
            out.push_back({s.responseKey(), {&s}});
          else
            it->second.push_back(&s);
          break;
        }
        case Selection::Kind::InlineFragment:
          if (s.typeCondition.empty() || s.typeCondition == type.name) collect(type, s.selectionSet, out, seen);
          break;
        case Selection::Kind::FragmentSpread: {
          // A fragment is expanded once per collection, which also stops one that spreads itself
          // from recursing forever. The name is recorded after the directives are tested, so a
          // skipped spread does not block a later one.
          if (!seen.insert(s.name).second) break;
          for (const auto& f : doc_.fragments)
            if (f.name == s.name && f.typeCondition == type.name) collect(type, f.selectionSet, out, seen);
          break;
        }
      }
    }
  }

  // Each completion below writes its value at the end of `out`. A failure leaves what it
  // wrote; the nullable parent that becomes null cuts the text back to where it began.
  Done completeObject(const TypeDef& type, const Json& value, const std::vector<const SelectionSet*>& sets, Path& path,
                      std::string& out) {
    std::vector<FieldGroup> groups;
    std::set<std::string> seen;
    // All the sets share `groups` and `seen`, which is what merges the sub-selections of repeated
    // fields into one object.
    for (const auto* set : sets) collect(type, *set, groups, seen);
    out += '{';
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const auto& [key, fields] = groups[i];
      if (i > 0) out += ',';
      writeJsonString(out, key);
      out += ':';
      // Pushed before the field runs so that errors raised beneath it carry its key, and popped
      // before the result is looked at, so a failure leaves the path balanced for the parent.
      path.push_back(key);
      const Done r = executeField(type, value, fields, path, out);
      path.pop_back();
      // Tested after each field, nested ones included, so a growing answer is stopped during the
      // walk and not at its end.
      if (out.size() > limits_.maxAnswerBytes) throw AnswerTooLarge{};
      if (r == Done::Failed) return Done::Failed;  // a non-null field failed: this object becomes null
    }
    out += '}';
    return Done::Value;
  }

  // Resolves and completes one group. Name and arguments come from its first selection; the others
  // add only their sub-selections. Errors from resolving are caught here and become this field's,
  // so its siblings still run. AnswerTooLarge is not a std::exception, so it passes both handlers
  // and ends the run.
  Done executeField(const TypeDef& parent, const Json& value, const std::vector<const Selection*>& fields, Path& path,
                    std::string& out) {
    const Selection& first = *fields.front();
    if (first.name == "__typename") {
      writeJsonString(out, parent.name);
      return Done::Value;
    }
    const FieldDef* def = parent.field(first.name);
    if (!def) {  // validation makes this unreachable
      out += "null";
      return Done::Null;
    }
    // Ends a field that has no value: a nullable type writes null and the parent carries on, while
    // a non-null type writes nothing and passes the failure up.
    const auto failed = [&]() {
      if (def->type.isNonNull()) return Done::Failed;
      out += "null";
      return Done::Null;
    };
    Json result;
    try {
      Json args = coerceArguments(*def, first);
      // Must precede both paths below, since building a page query reads it to choose the stored
      // fields. Nested fields overwrite it, but only once this field has been resolved.
      asked_ = {def, &fields};
      // The streamed path appends to `out` only after its last check, so both an error and a
      // fallback leave no text to remove. Without a result the plain path starts from scratch.
      if (const std::optional<Done> streamed = streamPage(parent, *def, args, fields, out)) return *streamed;
      result = resolve(parent, *def, value, args, path);
    } catch (const ServiceError& e) {
      addError(e.errorType().empty() ? "ServiceError" : e.errorType(), e.what(), path, first.loc);
      return failed();
    } catch (const std::exception& e) {
      // store failures and handler faults stay inside this field; details go to the log only
      std::cerr << "ledgrove-service: " << def->name << " failed: " << e.what() << "\n";
      addError("InternalFailure", "internal server error while resolving " + def->name, path, first.loc);
      return failed();
    }
    std::vector<const SelectionSet*> subsets;
    for (const auto* f : fields)
      if (f->hasSelectionSet) subsets.push_back(&f->selectionSet);
    // The value's starting point. A failed object or list leaves unfinished text such as an open
    // brace, which is cut off before null is written. The level that failed has already recorded
    // the error, so none is added here.
    const std::size_t mark = out.size();
    const Done r = completeValue(def->type, subsets, result, path, first, out);
    if (r != Done::Failed) return r;
    out.resize(mark);
    return failed();
  }

  // Peels one type wrapper per call: `[String!]!` goes through non-null, list, non-null and then
  // the named type. The result tells the caller whether a null was written or a failure must
  // climb.
  Done completeValue(const TypeRef& type, const std::vector<const SelectionSet*>& sets, const Json& value, Path& path,
                     const Selection& at, std::string& out) {
    if (type.isNonNull()) {
      const std::size_t mark = out.size();
      const Done r = completeValue(*type.of, sets, value, path, at, out);
      // A null is not allowed here, so its text is removed and the null becomes a failure. A
      // stored value of the wrong type also arrives as Null: text in an `Int!` field therefore
      // reports a TypeError first and then this NullValue.
      if (r == Done::Null) {
        out.resize(mark);
        addError("NullValue",
                 "Cannot return null for non-nullable type: '" + type.of->str() + "' within parent '" +
                     (path.size() > 1 ? "field" : "root") + "' (" + pathText(path) + ")",
                 path, at.loc);
        return Done::Failed;
      }
      return r;
    }
    if (value.is_null()) {
      out += "null";
      return Done::Null;
    }
    if (type.kind == TypeRef::Kind::List) {
      if (!value.is_array()) {
        addError("TypeError", "Expected a list for " + pathText(path), path, at.loc);
        out += "null";
        return Done::Null;
      }
      out += '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ',';
        const std::size_t mark = out.size();
        // Indexes start at 0, so an error in the third item has 2 in its path.
        path.push_back(i);
        const Done r = completeValue(*type.of, sets, value[i], path, at, out);
        path.pop_back();
        if (out.size() > limits_.maxAnswerBytes) throw AnswerTooLarge{};
        // A failed item of `[T!]` fails the whole list, and the caller cuts the text. In `[T]`
        // only that item is replaced by null.
        if (r == Done::Failed) {
          if (type.of->isNonNull()) return Done::Failed;
          out.resize(mark);
          out += "null";
        }
      }
      out += ']';
      return Done::Value;
    }
    const TypeDef* t = schema_.type(type.name);
    if (!t) {
      out += "null";
      return Done::Null;
    }
    if (t->kind == TypeKind::Object) return completeObject(*t, value, sets, path, out);
    return serializeLeaf(*t, value, path, at, out);
  }

  // Checks the stored value against its scalar or enum before writing it. A mismatch adds an error
  // and answers null, which the non-null wrapper above may turn into a failure.
  Done serializeLeaf(const TypeDef& t, const Json& v, Path& path, const Selection& at, std::string& out) {
    const auto bad = [&]() {
      addError("TypeError", t.name + " cannot represent the stored value at " + pathText(path), path, at.loc);
      out += "null";
      return Done::Null;
    };
    if (t.kind == TypeKind::Enum) {
      // The stored text must be one of the declared values, compared exactly, case included.
      if (v.is_string())
        for (const auto& e : t.enumValues)
          if (e == v.get_ref<const std::string&>()) {
            writeJsonString(out, e);
            return Done::Value;
          }
      return bad();
    }
    const std::string& n = t.name;
    if (n == "Int" || n == "AWSTimestamp") {
      // A floating-point number is refused even when it is whole: 3.0 is not accepted as an Int.
      if (!v.is_number_integer()) return bad();
      out += std::to_string(v.get<std::int64_t>());
      return Done::Value;
    }
    if (n == "Float") {
      if (!v.is_number()) return bad();
      // the serialiser's own shortest form (and null for what JSON cannot hold)
      out += OJson(v.get<double>()).dump();
      return Done::Value;
    }
    if (n == "Boolean") {
      if (!v.is_boolean()) return bad();
      out += v.get<bool>() ? "true" : "false";
      return Done::Value;
    }
    if (n == "AWSJSON") {
      // JSON fields are answered as text, whatever form a handler produced
      if (v.is_string())
        writeJsonString(out, v.get_ref<const std::string&>());
      else
        writeJsonString(out, v.dump(-1, ' ', false, Json::error_handler_t::replace));
      return Done::Value;
    }
    // Every scalar not handled above ends here. Strings go out as they are and integers are
    // quoted, so 42 becomes "42"; booleans, fractions, lists and objects are errors.
    if (v.is_string()) {
      writeJsonString(out, v.get_ref<const std::string&>());
      return Done::Value;
    }
    if (v.is_number_integer()) {
      writeJsonString(out, std::to_string(v.get<std::int64_t>()));
      return Done::Value;
    }
    return bad();
  }

  // The path as it appears in messages: `items`, 2, `id` reads "/items/2/id".
  static std::string pathText(const Path& p) {
    std::string s;
    for (const auto& i : p) {
      s += "/";
      if (auto* k = std::get_if<std::string>(&i))
        s += *k;
      else
        s += std::to_string(std::get<std::size_t>(i));
    }
    return s;
  }

  // Builds the arguments a resolver sees. An optional argument that was not given, or whose
  // coercion yields no value, has no key at all, so code reading the result must allow for a
  // missing key as well as for null.
  Json coerceArguments(const FieldDef& def, const Selection& sel) {
    Json args = Json::object();
    for (const auto& a : def.args) {
      const Argument* given = nullptr;
      for (const auto& g : sel.arguments)
        if (g.name == a.name) given = &g;
      if (!given) {
        if (a.type.isNonNull()) throw svc::badInput("argument '" + a.name + "' is required");
        continue;
      }
      Coercion c = valueFromAst(schema_, given->value, a.type, vars_);
      if (!c.ok())
        throw ServiceError(ErrorKind::BadInput, "argument '" + a.name + "' has an invalid value: " + c.error, "ValidationError");
      if (c.value) args[a.name] = std::move(*c.value);
    }
    return args;
  }

  std::size_t pageSize(const Json& args) const {
    auto it = args.find("limit");
    if (it == args.end() || it->is_null()) return limits_.defaultPageSize;
    std::int64_t n = it->get<std::int64_t>();
    // Must come before the cast to an unsigned size: -1 would turn into a huge number and be cut
    // down to the largest page instead of refused. Values over the maximum are lowered without an
    // error.
    if (n < 1) throw svc::badInput("limit must be at least 1");
    return std::min<std::size_t>(std::size_t(n), limits_.maxPageSize);
  }

  // Aliases can repeat a list, a get or a relation many times over: the records of the
  // whole document are bounded.
  void countRows(std::size_t n) {
    // Subtracting keeps the test free of overflow. With a limit of 100 and 90 counted, 10 more
    // pass and 11 do not. Once the count reaches 100 even a call with 0 throws, which is why reads
    // are preceded by countRows(0): it stops them before the store is asked. The error belongs to
    // the field being resolved, not to the whole answer.
    if (rowsAnswered_ >= limits_.maxRowsPerDocument || n > limits_.maxRowsPerDocument - rowsAnswered_)
      throw ServiceError(ErrorKind::BadInput,
                         "the document asks for more than " + std::to_string(limits_.maxRowsPerDocument) +
                             " records; ask for them in several requests",
                         "LimitExceededException");
    rowsAnswered_ += n;
  }

  // One record resolved on its own (a get, a related record, a custom answer), counted.
  Json counted(Json record) {
    countRows(record.is_null() ? 0 : 1);
    return record;
  }

  // The stored fields the selection being resolved reads from a page's items, relation keys
  // included; empty (every field) where the caller's rows are shaped by fields of their own.
  std::vector<std::string> itemFields() {
    std::vector<std::string> out;
    // An empty list means that whole rows are read, so each early return here is the cautious
    // choice.
    if (!asked_.def || !asked_.fields || !resolvers_.readsWholeRows()) return out;
    const TypeDef* connection = schema_.type(asked_.def->type.namedType());
    const FieldDef* items = connection ? connection->field("items") : nullptr;
    const TypeDef* item = items ? schema_.type(items->type.namedType()) : nullptr;
    if (!item || !item->model) return out;
    std::vector<FieldGroup> onConnection, onItem;
    std::set<std::string> seen, seenOnItem;
    // Collects with the same rules as the walk itself, so fields dropped by directives or by a
    // fragment on another type are not read from the store.
    for (const Selection* f : *asked_.fields)
      if (f->hasSelectionSet) collect(*connection, f->selectionSet, onConnection, seen);
    for (const auto& group : onConnection)
      for (const Selection* s : group.second)
        if (s->name == "items" && s->hasSelectionSet) collect(*item, s->selectionSet, onItem, seenOnItem);
    // Read even when not selected, because has-many and has-one relations look up their rows by
    // the parent's id.
    out.push_back("id");
    for (const auto& group : onItem)
      for (const Selection* s : group.second) {
        const FieldDef* d = item->field(s->name);
        if (!d) continue;  // __typename
        // Stored names are used, not aliases. A belongs-to relation needs its key columns in the
        // row. The other relations add nothing, as the id is already there.
        if (d->resolver == Resolver::Property)
          out.push_back(d->name);
        else if (d->resolver == Resolver::BelongsTo && d->relation)
          out.insert(out.end(), d->relation->targetNames.begin(), d->relation->targetNames.end());
      }
    return out;
  }

  // A listing as asked: filter, size, where the token left off, what that token is bound to
  // and the fields to read.
  PageQuery pageQuery(PageQuery q, const Json& args, const std::string& bindingBase) {
    // `q` arrives with any key conditions and sort order already set; this adds what all listings
    // share. Too many filter terms, a bad limit or a spent record allowance throws before a row is
    // read.
    q.filter = args.value("filter", Json(nullptr));
    if (filterTerms(q.filter) > limits_.maxFilterTerms)
      throw svc::badInput("a filter may hold at most " + std::to_string(limits_.maxFilterTerms) + " terms");
    q.limit = pageSize(args);
    countRows(0);
    q.binding = listingBinding(bindingBase, args);
    if (auto t = args.find("nextToken"); t != args.end() && !t->is_null()) q.nextToken = t->get<std::string>();
    q.fields = itemFields();
    return q;
  }

  static Json tokenJson(const std::optional<std::string>& token) { return token ? Json(*token) : Json(nullptr); }

  // A page of a model's rows, continuing from the request's token when it has one.
  Json page(const svc::ModelDef& m, PageQuery q, const Json& args, const std::string& bindingBase) {
    PageAnswer p = resolvers_.page(m, pageQuery(std::move(q), args, bindingBase));
    // Counted after the read, when the number of rows is known. A page that passes the limit is
    // dropped and the field gets the error.
    countRows(p.items.size());
    Json out = Json::object();
    out["items"] = Json(Json::value_t::array);
    // Moves the rows into the new array, sparing a copy of the whole page.
    out["items"].get_ref<Json::array_t&>() = std::move(p.items);
    out["nextToken"] = tokenJson(p.nextToken);
    return out;
  }

  // An index query: its partition key and, for a sorted index, the condition on its sort key.
  PageQuery indexRequest(const TypeDef& parent, const FieldDef& def, const Json& args) {
    const auto& idx = *def.index;
    // The argument carries the name of the index's partition key and must be present, or `at`
    // throws.
    const Json& key = args.at(idx.partitionKey);
    // a key the caller may not name is refused rather than answered with an empty page
    if (!resolvers_.mayName(idx.partitionKey, key)) throw svc::notAuthorized(def.name, parent.name);
    PageQuery req;
    req.keyEquals.push_back({idx.partitionKey, key});
    if (!idx.sortKeys.empty()) {
      // Just the first sort key can carry a condition, taken from the argument of the same name;
      // null stands for none.
      req.sortField = idx.sortKeys.front();
      req.sortCondition = args.value(req.sortField, Json(nullptr));
    }
    // Anything other than DESC sorts ascending, including an absent or null argument.
    req.descending = args.value("sortDirection", Json("ASC")) == "DESC";
    return req;
  }

  // One stored column of a streamed item: which column it is read from and how it is written.
  struct StreamedField {
    std::string keyText;  // the response key as JSON text, with its colon
    int column = -1;      // -1 for __typename
    const TypeDef* leaf = nullptr;
    Storage storage = Storage::Text;
    bool nonNull = false;
  };

  // Writes one column as serializeLeaf writes the value the store would have read from it;
  // false for anything the plain path would answer with an error or a changed value.
  static bool writeColumn(const StreamedField& f, const StreamedRow& st, std::string& out) {
    using Cell = StreamedRow::Cell;
    // The column must not be -1; the caller writes __typename itself.
    const Cell type = st.cell(std::size_t(f.column));
    if (type == Cell::Null) {
      if (f.nonNull) return false;
      out += "null";
      return true;
    }
    switch (f.storage) {
      case Storage::Text: {
        if (type != Cell::Text) return false;
        const std::string_view text = st.text(std::size_t(f.column));
        // The same test as the plain path makes: an undeclared enum value sends the page back, so
        // that the error is reported there.
        if (f.leaf->kind == TypeKind::Enum &&
            std::find(f.leaf->enumValues.begin(), f.leaf->enumValues.end(), text) == f.leaf->enumValues.end())
          return false;
        writeJsonString(out, text);
        return true;
      }
      case Storage::Integer:
        if (type != Cell::Integer) return false;
        out += std::to_string(st.integer(std::size_t(f.column)));
        return true;
      // An integer cell in a real column is converted first, so 3 is written as 3.0, like any
      // other double.
      case Storage::Real:
        if (type == Cell::Real)
          out += OJson(st.real(std::size_t(f.column))).dump();
        else if (type == Cell::Integer)
          out += OJson(double(st.integer(std::size_t(f.column)))).dump();
        else
          return false;
        return true;
      case Storage::Boolean:
        if (type != Cell::Integer) return false;
        out += st.integer(std::size_t(f.column)) != 0 ? "true" : "false";
        return true;
    }
    return false;
  }

  // A list page whose items ask only for stored scalar fields, written straight from the
  // statement's columns with no tree of its rows built first; the answer is the same text the
  // plain path writes. A value that path would answer with an error (a missing value of a
  // non-null field, one its type cannot hold) sends the page back to it, which reports it as
  // always. Nothing (and nothing done) when the field is not such a list.
  std::optional<Done> streamPage(const TypeDef& parent, const FieldDef& def, const Json& args,
                                 const std::vector<const Selection*>& fields, std::string& out) {
    // Falls back for relations and custom answers, and for callers whose rows are shaped by fields
    // of their own.
    if ((def.resolver != Resolver::ModelList && def.resolver != Resolver::ModelIndex) || !resolvers_.readsWholeRows())
      return std::nullopt;
    const TypeDef* connection = schema_.type(def.type.namedType());
    const FieldDef* itemsDef = connection ? connection->field("items") : nullptr;
    const TypeDef* item = itemsDef ? schema_.type(itemsDef->type.namedType()) : nullptr;
    if (!item || !item->model || item->model != def.model) return std::nullopt;
    std::vector<FieldGroup> onConnection;
    std::set<std::string> seen;
    for (const Selection* f : fields)
      if (f->hasSelectionSet) collect(*connection, f->selectionSet, onConnection, seen);
    std::size_t itemGroups = 0;
    std::vector<FieldGroup> onItem;
    std::set<std::string> seenOnItem;
    for (const auto& [key, group] : onConnection) {
      const std::string& name = group.front()->name;
      if (name == "items") {
        // The rows are read once and written as one list, so a request that asks for `items` under
        // two aliases takes the plain path.
        if (++itemGroups > 1) return std::nullopt;
        for (const Selection* s : group)
          if (s->hasSelectionSet) collect(*item, s->selectionSet, onItem, seenOnItem);
      } else if (name != "nextToken" && name != "__typename") {
        return std::nullopt;
      }
    }
    // the root field's rights come first, as in resolve
    if (&parent == rootType_ && !resolvers_.mayAsk(def.name)) throw svc::notAuthorized(def.name, parent.name);
    // Errors thrown here are final for the field and do not cause a fallback. If the page falls
    // back later, the query is built again; that counts nothing twice, since countRows(0) adds no
    // rows.
    const PageQuery query =
        pageQuery(def.resolver == Resolver::ModelIndex ? indexRequest(parent, def, args) : PageQuery{}, args, def.name);
    std::vector<std::string> columns;
    std::vector<StreamedField> streamed;
    // Pairs each response key with a column of the statement. Selecting `id __typename name` asks
    // for the columns id and name, and the streamed fields get 0, -1 and 1.
    for (const auto& [key, group] : onItem) {
      StreamedField f;
      writeJsonString(f.keyText, key);
      f.keyText += ':';
      const std::string& name = group.front()->name;
      if (name != "__typename") {
        const FieldDef* fd = item->field(name);
        if (!fd || fd->resolver != Resolver::Property) return std::nullopt;
        // Removes the non-null wrapper to reach the named type. A list field still has a wrapper
        // left, so it gives no leaf and the page falls back.
        const TypeRef& t = fd->type.isNonNull() ? *fd->type.of : fd->type;
        f.leaf = t.kind == TypeRef::Kind::Named ? schema_.type(t.name) : nullptr;
        if (!f.leaf || (f.leaf->kind != TypeKind::Scalar && f.leaf->kind != TypeKind::Enum)) return std::nullopt;
        f.column = int(columns.size());
        columns.push_back(name);
        f.storage = f.leaf->kind == TypeKind::Enum ? Storage::Text : storageOf(f.leaf->name);
        f.nonNull = fd->type.isNonNull();
      }
      streamed.push_back(std::move(f));
    }
    // Kept apart from `out`, because a value that cannot be written plainly makes the page start
    // again and this text is thrown away.
    std::string items = "[";
    std::size_t rows = 0;
    bool plain = true;
    bool tooLarge = false;
    std::string typeName;
    writeJsonString(typeName, item->name);
    const auto next = resolvers_.stream(*def.model, query, columns, [&](const StreamedRow& st) {
      // past the answer's size only the rows are counted, as the plain path counts them first
      if (!tooLarge) tooLarge = out.size() + items.size() > limits_.maxAnswerBytes;
      if (tooLarge) {
        ++rows;
        return true;
      }
      if (rows++ > 0) items += ',';
      items += '{';
      for (std::size_t i = 0; i < streamed.size(); ++i) {
        if (i > 0) items += ',';
        items += streamed[i].keyText;
        if (streamed[i].column < 0)
          items += typeName;
        else if (!writeColumn(streamed[i], st, items)) {
          plain = false;
          return false;
        }
      }
      items += '}';
      return true;
    });
    // Has to come before the count: the plain path counts the rows itself, so a page of 50 that
    // fell back would otherwise use up 100 of the allowance.
    if (!next || !plain) return std::nullopt;
    // Too many records is this field's error, whereas too much text ends the whole answer.
    // Counting first lets the record limit win when both are passed, as on the plain path.
    countRows(rows);
    if (tooLarge || out.size() + items.size() > limits_.maxAnswerBytes) throw AnswerTooLarge{};
    items += ']';
    out += '{';
    // The connection's own fields follow the request's order, although the rows were read
    // beforehand.
    for (std::size_t i = 0; i < onConnection.size(); ++i) {
      const auto& [key, group] = onConnection[i];
      if (i > 0) out += ',';
      writeJsonString(out, key);
      out += ':';
      const std::string& name = group.front()->name;
      if (name == "items") {
        out += items;
      } else if (name == "__typename") {
        writeJsonString(out, connection->name);
      } else {
        // Two optionals are nested: the outer one says that the page was streamed, the inner one
        // holds the token. An empty inner one is written as null.
        if (*next)
          writeJsonString(out, **next);
        else
          out += "null";
      }
    }
    out += '}';
    return Done::Value;
  }

  // Fetches a field's raw value; checking it against the type and writing it is left to
  // completeValue. What is thrown here becomes the field's error in executeField.
  Json resolve(const TypeDef& parent, const FieldDef& def, const Json& value, const Json& args, const Path& path) {
    // Compares addresses, so the mayAsk test applies to the operation's top fields and not to
    // those nested below them.
    const bool isRoot = &parent == rootType_;
    if (isRoot && !resolvers_.mayAsk(def.name)) throw svc::notAuthorized(def.name, parent.name);
    switch (def.resolver) {
      // A key missing from the row reads as null, which becomes an error later if the field is
      // non-null.
      case Resolver::Property: {
        auto it = value.find(def.name);
        return it == value.end() ? Json(nullptr) : *it;
      }
      case Resolver::ModelGet: {
        countRows(0);
        return counted(resolvers_.get(*def.model, args.at("id").get<std::string>()));
      }
      case Resolver::ModelList: return page(*def.model, {}, args, def.name);
      case Resolver::ModelIndex: return page(*def.model, indexRequest(parent, def, args), args, def.name);
      case Resolver::HasMany: {
        const auto* rel = def.relation;
        auto id = value.find("id");
        if (id == value.end()) return Json(nullptr);
        PageQuery req;
        req.keyEquals.push_back({rel->associatedWith.at(0), *id});
        req.descending = args.value("sortDirection", Json("ASC")) == "DESC";
        // The parent's id is part of the base that the page token is bound to, so the same
        // relation on two parents has two different bases.
        return page(*def.model, std::move(req), args, parent.name + "." + def.name + "#" + id->get<std::string>());
      }
      // The key sits in this row. When it is missing or not text the answer is null, with no read
      // and nothing counted.
      case Resolver::BelongsTo: {
        auto key = value.find(def.relation->targetNames.at(0));
        if (key == value.end() || !key->is_string()) return Json(nullptr);
        countRows(0);
        return counted(resolvers_.get(*def.model, key->get<std::string>()));
      }
      // The reverse of belongs-to: the related row holds this row's id in the field it is
      // associated by.
      case Resolver::HasOne: {
        auto id = value.find("id");
        if (id == value.end()) return Json(nullptr);
        countRows(0);
        return counted(resolvers_.related(*def.model, def.relation->associatedWith.at(0), *id));
      }
      // Writes do not count towards the record limit.
      case Resolver::ModelCreate: return resolvers_.write(def.name, *def.model, ModelWrite::Create, args);
      case Resolver::ModelUpdate: return resolvers_.write(def.name, *def.model, ModelWrite::Update, args);
      case Resolver::ModelDelete: return resolvers_.write(def.name, *def.model, ModelWrite::Delete, args);
      // A row is present only in a run started for a subscription event; it is then the root
      // field's value, with nothing read from the store.
      case Resolver::ModelSubscribe:
        if (eventRow_) return *eventRow_;
        throw ServiceError(ErrorKind::BadInput, "Subscriptions are served on the realtime endpoint", "BadRequestException");
      // Counts as one record whatever its size: a list of 20 adds 1, and null adds nothing.
      case Resolver::Custom: {
        countRows(0);
        return counted(resolvers_.call(def.name, args));
      }
    }
    (void)path;
    return Json(nullptr);
  }

  const Schema& schema_;
  Resolvers& resolvers_;
  const Document& doc_;
  // the field being resolved, for the lists that read only what its selection asks for
  struct Asked {
    // Both pointers refer to data owned by callers further up the walk. They may dangle once that
    // field is done, so they are read only while resolving, after executeField has set them
    // afresh.
    const FieldDef* def = nullptr;
    const std::vector<const Selection*>* fields = nullptr;
  } asked_;
  const Json& vars_;
  const ExecutionLimits& limits_;
  const TypeDef* rootType_ = nullptr;
  const Json* eventRow_ = nullptr;
  // Shared by all fields of the run, so aliases and nested relations draw on one allowance.
  std::size_t rowsAnswered_ = 0;
  OJson errors_ = OJson::array();
};

// The body for a request refused before it ran: `data` is null and the single error has no path,
// as no field was reached.
OJson failure(const std::string& errorType, const std::string& message, const std::vector<Location>& locs) {
  OJson body = OJson::object();
  body["data"] = nullptr;
  body["errors"] = OJson::array({errorEntry(errorType, message, nullptr, locs)});
  return body;
}

}  // namespace

// Unlike the body above, this one has no `data` key, and its error holds just a type and a
// message.
OJson errorBody(const std::string& errorType, const std::string& message) {
  OJson body = OJson::object();
  body["errors"] = OJson::array({OJson{{"errorType", errorType}, {"message", message}}});
  // clients that read non-2xx answers as service errors look for a top-level message
  body["message"] = message;
  return body;
}

DocumentCache::DocumentCache(std::size_t maxEntries, std::size_t maxTextBytes, std::size_t maxDocumentBytes)
    : maxEntries_(maxEntries), maxTextBytes_(maxTextBytes), maxDocumentBytes_(maxDocumentBytes) {}

namespace {

// Decides whether an earlier check still holds. A limit added to the struct must be compared here
// too, or a document checked under a looser one would be reused.
bool sameLimits(const ParseLimits& a, const ParseLimits& b) { return a.maxDepth == b.maxDepth && a.maxTokens == b.maxTokens; }

bool sameLimits(const ValidationLimits& a, const ValidationLimits& b) {
  return a.maxSelectionDepth == b.maxSelectionDepth && a.maxFields == b.maxFields;
}

}  // namespace

// Returns a document that was already parsed and validated, or null when it must be checked. A hit
// moves to the front of the list, so the back is the least recently used; splicing keeps the map's
// iterators valid. The caller shares ownership, so a later eviction does not take the document
// away. Schemas are told apart by address.
std::shared_ptr<const Document> DocumentCache::find(const Schema& schema, std::string_view text, const ExecutionLimits& limits) {
  std::lock_guard lock(mutex_);
  auto it = byText_.find(text);
  if (it == byText_.end()) return nullptr;
  const Entry& e = *it->second;
  // checked against another schema or other limits: this request checks it again
  if (e.schema != &schema || !sameLimits(e.parse, limits.parse) || !sameLimits(e.validation, limits.validation)) return nullptr;
  entries_.splice(entries_.begin(), entries_, it->second);
  return e.document;
}

void DocumentCache::keep(const Schema& schema, std::string_view text, const ExecutionLimits& limits,
                         std::shared_ptr<const Document> document) {
  // A text larger than the whole budget would empty the cache and still not fit, so it is turned
  // away first. A maximum of 0 entries turns the cache off.
  if (text.size() > maxDocumentBytes_ || text.size() > maxTextBytes_ || maxEntries_ == 0) return;
  std::lock_guard lock(mutex_);
  if (auto it = byText_.find(text); it != byText_.end()) {
    // the same text checked under other limits: the newest check stands
    Entry& e = *it->second;
    // The text is unchanged, so the byte total and the map's key stay as they are.
    e.schema = &schema;
    e.parse = limits.parse;
    e.validation = limits.validation;
    e.document = std::move(document);
    entries_.splice(entries_.begin(), entries_, it->second);
    return;
  }
  // Evicts from the back until the new entry fits both limits. With a budget of 100 bytes, 90 held
  // and 20 to add, entries go until at most 80 remain.
  while (!entries_.empty() && (entries_.size() >= maxEntries_ || textBytes_ + text.size() > maxTextBytes_)) {
    textBytes_ -= entries_.back().text.size();
    // Comes before the pop, since the key is looked up by the text of the entry about to be
    // destroyed.
    byText_.erase(entries_.back().text);
    entries_.pop_back();
  }
  entries_.push_front(Entry{std::string(text), &schema, limits.parse, limits.validation, std::move(document)});
  textBytes_ += text.size();
  // Keyed by the stored entry's text and not by the argument, which is a view the caller may
  // release after this call.
  byText_.emplace(entries_.front().text, entries_.begin());
}

std::size_t DocumentCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// What a run needs after preparation. `op` points into `doc`, so the two must be kept together;
// the shared pointer holds the document even after the cache drops it.
struct PreparedSubscription::State {
  std::shared_ptr<const Document> doc;
  const OperationDefinition* op = nullptr;
  Json vars;
};

namespace {

// Parse and validate, or find the document checked before: a failure body, or the document.
std::variant<OJson, std::shared_ptr<const Document>> checkedDocument(const Schema& schema, DocumentCache* cache,
                                                                     const std::string& text, const ExecutionLimits& limits) {
  // A hit skips both parsing and validation. Only documents without problems are kept, so a faulty
  // one is checked again each time it is sent.
  if (cache)
    if (auto known = cache->find(schema, text, limits)) return known;
  ParseResult parsed = parse(text, limits.parse);
  if (parsed.error) return failure("ParseError", parsed.error->message, {parsed.error->loc});
  auto doc = std::make_shared<const Document>(std::move(*parsed.document));
  auto problems = validate(schema, *doc, limits.validation);
  if (!problems.empty()) {
    OJson body = OJson::object();
    body["data"] = nullptr;
    body["errors"] = OJson::array();
    for (const auto& p : problems) body["errors"].push_back(errorEntry("ValidationError", p.message, nullptr, p.locations));
    return body;
  }
  if (cache) cache->keep(schema, text, limits, doc);
  return doc;
}

// Parse, validate, pick the operation and coerce its variables: a failure body, or the
// operation ready to run.
std::variant<OJson, std::shared_ptr<PreparedSubscription::State>> prepare(const Schema& schema, DocumentCache* cache,
                                                                          const GraphQLRequest& request,
                                                                          const ExecutionLimits& limits) {
  auto checked = checkedDocument(schema, cache, request.query, limits);
  if (auto* failed = std::get_if<OJson>(&checked)) return std::move(*failed);
  auto state = std::make_shared<PreparedSubscription::State>();
  state->doc = std::get<std::shared_ptr<const Document>>(std::move(checked));
  const Document& doc = *state->doc;
  const OperationDefinition* op = nullptr;
  // Without a name the document must hold a single operation: the second one met is an error. With
  // a name, only operations of that name are considered.
  for (const auto& o : doc.operations)
    if (request.operationName.empty() || o.name == request.operationName) {
      if (op && request.operationName.empty())
        return failure("ValidationError", "Must provide operation name if query contains multiple operations", {});
      op = &o;
    }
  if (!op) return failure("ValidationError", "Unknown operation named '" + request.operationName + "'", {});
  if (!request.variables.is_object() && !request.variables.is_null())
    return failure("ValidationError", "Variables must be an object", {});
  Json vars = Json::object();
  for (const auto& v : op->variables) {
    const Json* given = nullptr;
    if (request.variables.is_object()) {
      auto it = request.variables.find(v.name);
      if (it != request.variables.end()) given = &*it;
    }
    // Declared outside the branch because `given` may point at it until the variable is coerced.
    // An explicit null from the client counts as given and does not bring in the default, which is
    // coerced with no variables in reach.
    Json fromDefault;
    if (!given && v.defaultValue) {
      Coercion d = valueFromAst(schema, *v.defaultValue, v.type, Json::object());
      if (d.ok() && d.value) {
        fromDefault = *d.value;
        given = &fromDefault;
      }
    }
    Coercion c = coerceVariable(schema, given, v.type);
    if (!c.ok()) return failure("ValidationError", "Variable '" + v.name + "' has an invalid value: " + c.error, {v.loc});
    // A variable that ends up without a value gets no key, so it stays distinct from one set to
    // null.
    if (c.value) vars[v.name] = std::move(*c.value);
  }
  state->op = op;
  state->vars = std::move(vars);
  return state;
}

}  // namespace

// Answers queries and mutations with text in every case, also when the request is refused before
// running. `documents` may be null, in which case nothing is cached.
std::string executeText(const Schema& schema, Resolvers& resolvers, const GraphQLRequest& request, const ExecutionLimits& limits,
                        DocumentCache* documents) {
  const auto dumped = [](const OJson& body) { return body.dump(-1, ' ', false, Json::error_handler_t::replace); };
  auto prepared = prepare(schema, documents, request, limits);
  if (auto* failed = std::get_if<OJson>(&prepared)) return dumped(*failed);
  const auto& state = *std::get<std::shared_ptr<PreparedSubscription::State>>(prepared);
  if (state.op->type == OperationDefinition::Type::Subscription)
    return dumped(failure("BadRequestException", "Subscriptions are served on the realtime endpoint", {state.op->loc}));
  Executor ex(schema, resolvers, *state.doc, state.vars, limits);
  return ex.run(*state.op);
}

// Checks a subscription once and returns what is needed to run it per event, or a failure body. It
// must select a model subscription field the caller may ask for. That right is tested here and
// again in each event's run, since the field is a root field there too.
std::variant<OJson, PreparedSubscription> prepareSubscription(const Schema& schema, const Resolvers& resolvers,
                                                              const GraphQLRequest& request, const ExecutionLimits& limits,
                                                              DocumentCache* documents) {
  auto prepared = prepare(schema, documents, request, limits);
  if (auto* failed = std::get_if<OJson>(&prepared)) return std::move(*failed);
  auto state = std::get<std::shared_ptr<PreparedSubscription::State>>(std::move(prepared));
  const OperationDefinition& op = *state->op;
  if (op.type != OperationDefinition::Type::Subscription)
    return failure("BadRequestException", "Only subscriptions are served on the realtime endpoint", {op.loc});
  // validation leaves exactly one root field
  const Selection* root = nullptr;
  // Looks at direct fields only. A root field wrapped in a fragment is not found, and the request
  // is refused below.
  for (const auto& s : op.selectionSet.items)
    if (s.kind == Selection::Kind::Field) root = &s;
  const FieldDef* def = root ? schema.subscription()->field(root->name) : nullptr;
  if (!def || def->resolver != Resolver::ModelSubscribe)
    return failure("BadRequestException", "Subscriptions must select one model subscription field", {op.loc});
  if (!resolvers.mayAsk(def->name))
    return failure("Unauthorized", "Not Authorized to access " + def->name + " on type Subscription", {root->loc});
  PreparedSubscription out;
  out.field = def->name;
  out.model = def->model;
  for (const auto& a : root->arguments) {
    const InputValueDef* arg = def->arg(a.name);
    if (!arg) continue;
    Coercion c = valueFromAst(schema, a.value, arg->type, state->vars);
    if (!c.ok()) return failure("ValidationError", "argument '" + a.name + "' has an invalid value: " + c.error, {a.loc});
    // Stored only when there is a value, so an argument whose variable was not supplied is absent
    // and not null.
    if (c.value) out.arguments[a.name] = std::move(*c.value);
  }
  // Moved last: the loop above still reads the variables, and `op` and `root` point into the
  // document that this state keeps alive.
  out.state = std::move(state);
  return out;
}

// Builds the answer for one new row. Errors and record counts start afresh with each event. The
// row is held by pointer only for the length of this call, while relations selected beneath it are
// still fetched through the resolvers.
std::string subscriptionEvent(const Schema& schema, Resolvers& resolvers, const PreparedSubscription& subscription,
                              const Json& row, const ExecutionLimits& limits) {
  Executor ex(schema, resolvers, *subscription.state->doc, subscription.state->vars, limits);
  ex.setEventRow(&row);
  return ex.run(*subscription.state->op);
}

}  // namespace ledgrove::gql
