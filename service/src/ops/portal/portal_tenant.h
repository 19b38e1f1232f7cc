#pragma once
// Which agency a public portal call is for: the slug the page sends (from its path or its
// subdomain), else the first label of the calling page's own host. Nothing else of the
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

// The agency the call names: its Tenant row, or nothing when no agency answers.
std::optional<Json> portalTenant(const Call& call);

}  // namespace ledgrove::svc
