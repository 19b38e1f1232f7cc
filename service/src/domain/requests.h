#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "ops/registry.h"

namespace ledgrove::svc {
// Request intake and numbering.
void registerRequestHandlers(OperationRegistry& registry);

// Validates a new request's arguments (the submitRequest argument set) for the
// caller's tenant and writes the Request row with its request.created event.
// Refuses with ServiceError: missing rights, bad values, a requester of another
// tenant, or a displayId already used in the tenant. Returns the stored row.
nlohmann::json createRequestFromArgs(const CallContext& call, const nlohmann::json& args);

// The value forms a new request is checked against.
bool isCalendarDate(const std::string& s);      // "YYYY-MM-DD", a day that exists
bool isUtcInstant(const std::string& s);        // "YYYY-MM-DDTHH:MM:SS[.fff]Z"
bool isRequestReference(const std::string& s);  // "REQ-YYYY-" and at least four digits
}  // namespace ledgrove::svc
