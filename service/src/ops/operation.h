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
  std::string name;
  OperationPolicy who;
  std::vector<OwnedFields> writes;
  Handler handler;  // empty: a rule only (a model operation, or an operation whose handler is not built yet)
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

// The roles that log a request; the same set the front end offers the intake page to.
inline OperationPolicy intakeRoles() { return rolesOnly({"rao", "intake-clerk", "tenant-admin"}); }

}  // namespace ledgrove::svc
