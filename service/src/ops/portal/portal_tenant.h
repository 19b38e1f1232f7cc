#pragma once
// Which agency a public call is for. The public API key names no tenant, so each public
// operation finds the agency from the portal slug it is given and then acts as the
// public caller of that agency alone.
#include <optional>
#include <string>

#include "ops/call.h"

namespace ledgrove::svc {

// The tenant whose portal slug is `slug`; none for an empty, malformed or unknown slug.
std::optional<std::string> portalTenant(ModelStore& store, const std::string& slug);

// The public caller scoped to one agency; the audit trail writes it "api-key:portal".
Principal portalCaller(const std::string& tenant, const std::string& peer);

// The same call, made by the public caller of `tenant` (its rows only).
struct PortalCall {
  PortalCall(const Call& call, const std::string& tenant, const Json& args)
      : who(portalCaller(tenant, call.principal.peer)), values(args), call(call.deps, who, call.operation, values) {}
  Principal who;
  Json values;
  Call call;
};

}  // namespace ledgrove::svc
