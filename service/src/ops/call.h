#pragma once
// One call of a custom operation as its handler sees it: the caller, the arguments
// with typed readers, the dependencies, and the few steps every handler takes (rights,
// the actor, reading a row of the caller's tenant, the audit entry of a change).
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/token.h"
#include "model/introspection.h"
#include "ops/deps.h"
#include "ops/operation.h"

namespace ledgrove::svc {

// Typed readers over an operation's arguments (coerced: absent arguments are missing
// keys). The texts of their refusals are the ones the pages have always seen.
class Args {
 public:
  explicit Args(const Json& values) : values_(values) {}
  const Json& json() const { return values_; }

  bool has(const char* key) const;  // present and not null
  Json raw(const char* key) const;  // the value, null when absent
  // Plain reads: the value when it has the type, else the fallback.
  std::string string(const char* key, const std::string& fallback = "") const;
  std::int64_t integer(const char* key, std::int64_t fallback) const;
  bool flag(const char* key, bool fallback) const;
  // Text that must be there: "<key> must be text" otherwise.
  std::string text(const char* key) const;
  // Text without surrounding blanks (space, tab, line breaks); empty when absent.
  std::string trimmed(const char* key) const;
  // A JSON argument given as text (parsed; discarded when it is not JSON) or as a value; null when absent.
  Json parsed(const char* key) const;
  // A JSON argument that must be of `kind`: "<key> is not valid JSON", "<key> must be a JSON <kindName>".
  Json jsonOf(const char* key, Json::value_t kind, const char* kindName) const;
  // A calendar day "YYYY-MM-DD" that exists: "<key> must be a real date (YYYY-MM-DD)" otherwise.
  std::string date(const char* key) const;
  // The same, empty when absent or null; with `blankIsAbsent` blank text is absent too and
  // a date is read without surrounding blanks, as the forms that trim their fields send it.
  std::string optionalDate(const char* key, bool blankIsAbsent = false) const;

 private:
  const Json& values_;
};

// `text` when it is a calendar day "YYYY-MM-DD" that exists; else refused with the one
// wording every date check uses, "<name> must be a real date (YYYY-MM-DD)".
const std::string& requireRealDate(const std::string& name, const std::string& text);

class Call {
 public:
  Call(const Deps& deps, const Principal& who, const CustomOperation& operation, const Json& args)
      : principal(who), operation(operation), args(args), deps(deps) {}

  const Principal& principal;
  const CustomOperation& operation;
  const Args args;
  const Deps& deps;

  ModelStore& store() const { return deps.store; }
  const ModelDef& model(std::string_view name) const;
  const std::string& tenant() const { return principal.tenantId; }  // never from the arguments
  // "user:<name>", as the audit trail and the desk events write the caller.
  std::string actor() const;
  std::string now() const { return deps.clock.iso(); }
  std::int64_t unixNow() const { return deps.clock.unix(); }

  bool hasAnyRole(std::initializer_list<const char*> roles) const;
  // Whether the caller holds one of the policy's roles (an empty list allows every caller).
  bool holdsRoleOf(const OperationPolicy& who) const;
  // Refuses as the policy does ("Not Authorized to access <op> on type Mutation").
  void requireAnyRole(std::initializer_list<const char*> roles) const;
  // The same against a shared role set (intakeRoles(), libraryRoles() …).
  void requireAnyRole(const OperationPolicy& roles) const;
  [[noreturn]] void refuse() const;
  // A department responder working for `deptId` (a department id of their scope).
  bool inDeptScope(const std::string& deptId) const;

  // A row of the caller's tenant; another tenant's row reads exactly like a missing one.
  std::optional<Json> findRow(std::string_view model, const std::string& id) const;
  // The same, refusing with "<model> <id> not found".
  Json requireRow(std::string_view model, const std::string& id) const;
  // The same for a row the caller may read: a department responder's other departments'
  // rows read as missing too.
  Json requireReadableRow(std::string_view model, const std::string& id) const;
  // Every row of a model that belongs to a request (its requestId key), read page by page.
  std::vector<Json> rowsOfRequest(std::string_view model, const std::string& requestId) const;

  // Runs `work` as one transaction: the change and its audit entry land together or not at all.
  template <class Work>
  auto write(Work&& work) const -> decltype(work()) {
    return store().atomically(std::forward<Work>(work));
  }
  // The audit entry (an Event row) of a change. Only inside write(), so it commits or
  // rolls back with the change it records; an empty requestId is left out, and
  // `subjects` adds the other ids the entry concerns (fileNodeId, workOrderId).
  Json audit(const std::string& type, const std::string& requestId, const Json& payload,
             const Json& subjects = Json::object()) const;

 private:
  const char* typeName() const;
};

}  // namespace ledgrove::svc
