#pragma once
// One operation as its area declares it: its name, who may call it, the model fields
// it alone writes, and its handler. Each area folder (ops/<area>/) exports a table of
// these; ops/areas.cpp lists every area, and the wing builds the policy and the
// owned-fields rule from the same tables, so what an area declares is what is enforced.
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "auth/policy.h"

namespace ledgrove::svc {

class Call;
using Json = nlohmann::json;

// Returns the operation's result: a row for model results, any JSON for AWSJSON
// (written out as text), plain values otherwise. Throws ServiceError to refuse.
using Handler = std::function<Json(Call&)>;

// A model's fields that only operations write: a plain model update naming one is refused.
struct OwnedFields {
  std::string model;
  std::set<std::string> fields;
};

struct Operation {
  Operation(std::string name, OperationPolicy who, std::vector<OwnedFields> writes, Handler handler,
            std::set<std::string> fields = {})
      : name(std::move(name)),
        who(std::move(who)),
        writes(std::move(writes)),
        handler(std::move(handler)),
        fields(std::move(fields)) {}

  std::string name;
  OperationPolicy who;
  std::vector<OwnedFields> writes;
  Handler handler;  // empty: a rule only (a model operation, or an operation whose handler is not built yet)
  // A generated model create or update: the only input fields it may carry besides `id`
  // and `tenantId`. Its handler, when it has one, makes the write itself (with its audit entry).
  std::set<std::string> fields;
};

struct Area {
  std::string name;  // the folder under ops/
  std::vector<Operation> operations;
};

// Who may call: the usual shapes.
inline OperationPolicy anySignedIn() { return {}; }
inline OperationPolicy rolesOnly(std::initializer_list<const char*> roles) {
  OperationPolicy p;
  for (const char* r : roles) p.anyOf.insert(r);
  return p;
}
inline OperationPolicy apiKeyOnly() { return {true, false, {}, false}; }
// Rows made only through their own operations: the plain model operation is closed to everyone.
inline OperationPolicy nobody() { return {false, false, {}, false}; }
inline OperationPolicy adminOnly() { return rolesOnly({"tenant-admin"}); }
// Every staff role but the auditor, who reads what auditing needs and writes nothing.
inline OperationPolicy staffWriters() {
  return rolesOnly({"tenant-admin", "rao", "intake-clerk", "reviewer", "dept-responder", "appeals-officer", "supervisor"});
}

// A generated model operation's rule. Reads name no fields; a create or update names
// the input fields it may carry, and a handler when the write has rules of its own.
inline Operation modelOp(std::string name, OperationPolicy who, std::set<std::string> fields = {}, Handler handler = {}) {
  return {std::move(name), std::move(who), {}, std::move(handler), std::move(fields)};
}

// The roles that log a request; the same set the front end offers the intake page to.
inline OperationPolicy intakeRoles() { return rolesOnly({"rao", "intake-clerk", "tenant-admin"}); }
// The roles that send a request to its departments (the triage page's, by hand or
// automatically); routing and the move to routed answer the same caller alike.
inline OperationPolicy routerRoles() { return rolesOnly({"rao", "tenant-admin"}); }
// The roles the request page offers the advance to assembling once every department has returned.
inline OperationPolicy advancerRoles() { return rolesOnly({"rao", "intake-clerk"}); }
// The roles that use the response library (respond rights): its blocks and the AI letter drafts.
inline OperationPolicy libraryRoles() { return rolesOnly({"rao", "dept-responder"}); }
// The roles that log and decide appeals (the appeal panel and the appeals page).
inline OperationPolicy appealRoles() { return rolesOnly({"rao", "tenant-admin", "appeals-officer"}); }

}  // namespace ledgrove::svc
