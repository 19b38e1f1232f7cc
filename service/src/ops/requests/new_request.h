#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "ops/call.h"

namespace ledgrove::svc {
// Validates a new request's arguments (the submitRequest argument set) for the
// caller's tenant and writes the Request row with its request.created event, in one
// transaction. Refuses with ServiceError: bad values, a requester of another tenant,
// or a displayId already used in the tenant. Returns the stored row. The caller's
// rights are the operation's (submitRequest, confirmIntakeDraft), checked before.
// Where a new request comes from. `portal`: a request without a requesterType is kept without
// one (the portal's "prefer not to say"). `imported`: a spreadsheet row, which may keep the
// agency's own number, stores no agency answers and links no requester, and is not asked for them.
enum class RequestSource { typed, portal, imported };
nlohmann::json createRequestFromArgs(const Call& call, const Args& args, RequestSource source = RequestSource::typed);

// The year's next free request reference of the caller's tenant (the allocateDisplayId counter).
std::string nextRequestReference(const Call& call, const std::string& year);

// The tenant's requester with this e-mail (lower-cased by the caller) counts one more
// request, or a new requester is made with a count of 1; `arrivalAt` (empty when unknown)
// moves the last arrival on when it is later. Runs inside the caller's write(), so a find
// and its make or count are one transaction. Returns the requester row.
nlohmann::json keepRequester(const Call& call, const std::string& email, const std::string& name, const nlohmann::json& type,
                             const std::string& arrivalAt);

// The value forms a new request is checked against.
bool inValueSet(const Call& call, const char* set, const std::string& v);  // a value of the model's value set
bool isRequesterName(const std::string& name);                             // one line of at most 500 bytes
bool isRequesterEmail(const std::string& email);                           // one "@" between text, no blanks, at most 320 bytes
bool isUtcInstant(const std::string& s);                                   // "YYYY-MM-DDTHH:MM:SS[.fff]Z"
bool isRequestReference(const std::string& s);                             // "REQ-YYYY-" and at least four digits
// An agency's own request number kept by an import: one line of at most 64 bytes that
// does not start like one of ours ("REQ-" in any case).
bool isKeptReference(const std::string& s);
// The reference of the year's n-th number: "REQ-", the year, "-", 100 + n padded to four digits.
std::string requestReferenceFor(const std::string& year, std::int64_t n);
}  // namespace ledgrove::svc
