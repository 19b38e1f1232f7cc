#pragma once
// Which agency a public portal call is for: the slug the page sends (from its path or its
// subdomain), else the agency whose proven web address the page is on or the call was
// asked under, else the first label of the calling page's own host. Nothing else of the
// caller picks a tenant; an API-key caller carries none.
#include <optional>
#include <string>
#include <string_view>

#include "ops/call.h"

namespace ledgrove::svc {

// 1-63 of a-z, 0-9 and "-", neither first nor last a "-".
bool isPortalSlug(std::string_view text);

// "https://Town.Example.GOV:8443" -> "town.example.gov"; empty when it is not an http(s) origin.
std::string originHost(std::string_view origin);

// The portal slug a host stands for: its first label, when the host has at least three
// labels and is not a numeric address; empty otherwise.
std::string hostSlug(std::string_view host);

// The slug of the agency whose proven web address the calling page is on (its Origin), or
// the call was asked under (its Host); empty when neither is one.
std::string customPortalSlug(const Call& call);

// The agency the call names: its Tenant row, or nothing when no agency answers.
std::optional<Json> portalTenant(const Call& call);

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
