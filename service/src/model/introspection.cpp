/*
 * Turns the JSON model declaration into plain structs that can be looked up by name.
 * loadIntrospection parses the text, keeps the whole document, then reads models, enums,
 * non-models and custom operations, passing each type through readType. Relations are checked in a
 * second pass, because a field may name a model declared after its own. Whatever cannot be read
 * ends in a std::runtime_error with a common prefix, so a caller gets either a complete result or
 * none. embeddedIntrospection keeps one loaded copy for the whole process.
 */
#include "model/introspection.h"

#include <stdexcept>

namespace ledgrove::svc {

using nlohmann::ordered_json;

// Linear search where the first match wins. The pointer leads into the fields vector, so it holds
// only while that vector is neither changed nor destroyed; the same goes for model() and
// operation().
const ModelField* ModelDef::field(std::string_view n) const {
  for (const auto& f : fields)
    if (f.name == n) return &f;
  return nullptr;
}

const ModelDef* Introspection::model(std::string_view n) const {
  for (const auto& m : models)
    if (m.name == n) return &m;
  return nullptr;
}

const CustomOperation* Introspection::operation(std::string_view n) const {
  for (const auto& o : operations)
    if (o.name == n) return &o;
  return nullptr;
}

namespace {

// Being noreturn lets callers use it in branches that produce no value, as readType and readField
// do.
[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("model introspection: " + what); }

// Fills one member of FieldType and leaves the others empty, which is how later code tells the
// kinds apart. A plain string "Int" sets scalar, while {"enum": "Status"} sets enumName to
// "Status".
FieldType readType(const ordered_json& t, const std::string& where) {
  FieldType ft;
  if (t.is_string()) {
    ft.scalar = t.get<std::string>();
  } else if (t.is_object() && t.contains("enum")) {
    ft.enumName = t.at("enum").get<std::string>();
  } else if (t.is_object() && t.contains("nonModel")) {
    ft.nonModel = t.at("nonModel").get<std::string>();
  } else if (t.is_object() && t.contains("model")) {
    ft.model = t.at("model").get<std::string>();
  } else {
    bad("unreadable type at " + where);
  }
  return ft;
}

// Anything but an array gives an empty list, whereas an array element that is not a string throws
// a JSON exception, which loadIntrospection rewords.
std::vector<std::string> strings(const ordered_json& j) {
  std::vector<std::string> out;
  if (j.is_array())
    for (const auto& s : j) out.push_back(s.get<std::string>());
  return out;
}

// name and type are mandatory, since at() throws when they are missing; the flags fall back to the
// defaults given here.
ModelField readField(const ordered_json& f, const std::string& where) {
  ModelField mf;
  mf.name = f.at("name").get<std::string>();
  mf.type = readType(f.at("type"), where + "." + mf.name);
  mf.isArray = f.value("isArray", false);
  mf.isRequired = f.value("isRequired", false);
  mf.isArrayNullable = f.value("isArrayNullable", true);
  mf.isReadOnly = f.value("isReadOnly", false);
  if (f.contains("association")) {
    const auto& a = f.at("association");
    const std::string kind = a.at("connectionType").get<std::string>();
    // The comma expression is there only to give the last branch a Relation type; bad() throws
    // before None is reached.
    mf.relation = kind == "HAS_MANY"     ? Relation::HasMany
                  : kind == "BELONGS_TO" ? Relation::BelongsTo
                  : kind == "HAS_ONE"    ? Relation::HasOne
                                         : (bad("unknown connection type at " + where), Relation::None);
    mf.associatedWith = strings(a.value("associatedWith", ordered_json::array()));
    mf.targetNames = strings(a.value("targetNames", ordered_json::array()));
  }
  return mf;
}

void readModelAttributes(const ordered_json& attrs, ModelDef& m) {
  if (!attrs.is_array()) return;
  for (const auto& a : attrs) {
    const std::string type = a.value("type", "");
    const auto props = a.value("properties", ordered_json::object());
    if (type == "model") {
      // null disables a whole group; an object disables the operations it names
      auto disable = [&](const char* group, std::initializer_list<std::pair<const char*, bool*>> ops) {
        // A group that is not mentioned keeps the flags true, as ModelDef sets them.
        if (!props.contains(group)) return;
        const auto& g = props.at(group);
        // Presence of the name is enough, whatever its value: {"mutations": {"delete": null}}
        // clears only remove, and {"queries": null} clears both get and list.
        for (auto [name, flag] : ops)
          if (g.is_null() || (g.is_object() && g.contains(name))) *flag = false;
      };
      disable("queries", {{"get", &m.get}, {"list", &m.list}});
      disable("mutations", {{"create", &m.create}, {"update", &m.update}, {"delete", &m.remove}});
      disable("subscriptions", {{"onCreate", &m.onCreate}, {"onUpdate", &m.onUpdate}, {"onDelete", &m.onDelete}});
    } else if (type == "key" && props.contains("name") && props.contains("queryField")) {
      SecondaryIndex idx;
      idx.name = props.at("name").get<std::string>();
      idx.queryField = props.at("queryField").get<std::string>();
      auto fields = strings(props.at("fields"));
      // Must come before front() and begin() + 1 below, which need at least one element.
      if (fields.empty()) bad("index " + idx.name + " has no fields");
      idx.partitionKey = fields.front();
      // Fields ["tenantId", "createdAt"] give partition key tenantId and sort keys ["createdAt"];
      // a single field leaves sortKeys empty.
      idx.sortKeys.assign(fields.begin() + 1, fields.end());
      m.indexes.push_back(std::move(idx));
    }
  }
}

// Appends to out.operations, so the three calls from the loader collect in one list and kind tells
// them apart.
void readOperations(const ordered_json& ops, CustomOperation::Kind kind, Introspection& out) {
  if (!ops.is_object()) return;
  for (const auto& [key, o] : ops.items()) {
    CustomOperation op;
    op.kind = kind;
    op.name = o.at("name").get<std::string>();
    op.type = readType(o.at("type"), op.name);
    op.isArray = o.value("isArray", false);
    op.isRequired = o.value("isRequired", false);
    if (o.contains("arguments"))
      for (const auto& [an, a] : o.at("arguments").items()) {
        OperationArg arg;
        arg.name = a.at("name").get<std::string>();
        arg.type = readType(a.at("type"), op.name + "." + arg.name);
        arg.isArray = a.value("isArray", false);
        arg.isRequired = a.value("isRequired", false);
        // When absent, this is the opposite of isRequired: a required argument gets false, an
        // optional one true. Model fields differ, as readField defaults to true either way.
        arg.isArrayNullable = a.value("isArrayNullable", !a.value("isRequired", false));
        op.arguments.push_back(std::move(arg));
      }
    out.operations.push_back(std::move(op));
  }
}

}  // namespace

Introspection loadIntrospection(std::string_view jsonText) {
  Introspection in;
  try {
    in.document = ordered_json::parse(jsonText);
    const auto& doc = in.document;
    // A missing version reads as 0 and is refused too.
    if (doc.value("version", 0) != 1) bad("version must be 1");
    for (const auto& [name, m] : doc.at("models").items()) {
      ModelDef md;
      md.name = m.at("name").get<std::string>();
      md.pluralName = m.at("pluralName").get<std::string>();
      for (const auto& [fn, f] : m.at("fields").items()) md.fields.push_back(readField(f, md.name));
      readModelAttributes(m.value("attributes", ordered_json::array()), md);
      const auto& pk = m.at("primaryKeyInfo");
      if (pk.value("isCustomPrimaryKey", false) || pk.value("primaryKeyFieldName", "") != "id")
        bad(md.name + ": only the id primary key is supported");
      if (!md.field("id")) bad(md.name + " has no id");
      in.models.push_back(std::move(md));
    }
    // Named copies are needed because items() only refers to its JSON value; looping over the
    // items() of a temporary would leave that reference dangling.
    const ordered_json enums = doc.value("enums", ordered_json::object());
    const ordered_json nonModels = doc.value("nonModels", ordered_json::object());
    for (const auto& [name, e] : enums.items()) in.enums[e.at("name").get<std::string>()] = strings(e.at("values"));
    for (const auto& [name, n] : nonModels.items()) {
      NonModelDef nd;
      nd.name = n.at("name").get<std::string>();
      for (const auto& [fn, f] : n.at("fields").items()) nd.fields.push_back(readField(f, nd.name));
      in.nonModels.push_back(std::move(nd));
    }
    readOperations(doc.value("queries", ordered_json::object()), CustomOperation::Kind::Query, in);
    readOperations(doc.value("mutations", ordered_json::object()), CustomOperation::Kind::Mutation, in);
    readOperations(doc.value("subscriptions", ordered_json::object()), CustomOperation::Kind::Subscription, in);
  } catch (const nlohmann::json::exception& e) {
    // Only the JSON library's own errors arrive here. The runtime_error from bad() is not a
    // json::exception, so its message passes through without a second prefix.
    bad(e.what());
  }
  // every relation must point at a declared model and key field
  for (const auto& m : in.models)
    for (const auto& f : m.fields) {
      if (f.relation == Relation::None) continue;
      const ModelDef* target = in.model(f.type.model);
      if (!target) bad(m.name + "." + f.name + " names an unknown model");
      // A BelongsTo key sits on this model, so the name is looked up in m; for the other relations
      // below it sits on the related model and is looked up in target.
      if (f.relation == Relation::BelongsTo && (f.targetNames.size() != 1 || !m.field(f.targetNames[0])))
        bad(m.name + "." + f.name + " needs one target field");
      if (f.relation != Relation::BelongsTo && (f.associatedWith.size() != 1 || !target->field(f.associatedWith[0])))
        bad(m.name + "." + f.name + " needs one associated field");
    }
  return in;
}

const Introspection& embeddedIntrospection() {
  // Initialised once, even with concurrent first callers. If loading throws, nothing is cached and
  // the next call tries again.
  static const Introspection in = loadIntrospection(embeddedIntrospectionText());
  return in;
}

// Text is the fallback, so ID, String and the empty scalar of an enum field all end there; a new
// numeric scalar has to be listed here.
Storage storageOf(const std::string& scalar) {
  if (scalar == "Int" || scalar == "AWSTimestamp") return Storage::Integer;
  if (scalar == "Float") return Storage::Real;
  if (scalar == "Boolean") return Storage::Boolean;
  return Storage::Text;
}

}  // namespace ledgrove::svc
