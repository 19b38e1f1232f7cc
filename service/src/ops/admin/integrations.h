#pragma once
// The integrations of an agency's workspace with systems it runs itself (its sign-in
// directory, its own bucket, its own web address) and time-limited support access.
// Their rights and the tenant fields they alone write are in area.cpp.
#include <cstdint>
#include <string>

#include "integrations/hosted_services.h"
#include "ops/call.h"

namespace ledgrove::svc {

Json setEntraSso(Call& call);             // sign_in_directory.cpp
Json testEntraConnection(Call& call);     // sign_in_directory.cpp
Json provisionByoExternalId(Call& call);  // own_bucket.cpp
Json setByoCustody(Call& call);           // own_bucket.cpp
Json grantViewAsConsent(Call& call);      // support_access.cpp
Json requestCustomDomain(Call& call);     // custom_domain.cpp
Json verifyCustomDomain(Call& call);      // custom_domain.cpp

// The deployment's hosted services; an empty set (nothing offered) when none is attached.
const HostedServices& hostedServices(const Call& call);

// Whether the tenant's stored consent lets support view the workspace at `unixNow`:
// granted, with an expiry that reads and lies ahead. Anything else is no access.
bool supportAccessOpen(const Json& viewAsConsent, std::int64_t unixNow);

// A support reader's read-only view of an agency's workspace (its departments and
// requests), given only while the agency's grant is in force at `unixNow`. Each view is
// written to the agency's audit entries with the reader's name; a look outside a grant
// is refused (Unauthorized) and written there too. An unknown tenant is "not found".
Json supportView(ModelStore& store, const Introspection& model, const std::string& tenant, const std::string& reader,
                 std::int64_t unixNow);

// The agency whose web address `host` (already normalised) is, once proven and while it is
// live; empty for any other host.
std::string customDomainAgency(ModelStore& store, const Introspection& model, const std::string& host);

// Why `host` (already normalised) cannot be a custom web address, or empty when it can.
std::string customDomainRefusal(const std::string& host, const std::vector<std::string>& reserved);

}  // namespace ledgrove::svc
