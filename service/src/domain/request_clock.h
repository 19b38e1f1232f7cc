#pragma once
// The service's own reckoning of a request's statutory clock. Every write that stores a
// clock computes it here, from the request's arrival, its events and the tenant's
// calendar and zone, and stores nothing that differs from it.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ledgrove::svc {

using Json = nlohmann::json;

// The clock state (as stored in clockStateJson) of a request of the tenant (its Tenant
// row; null gives the built-in calendar and zone) arriving at `arrivalAt` (a stored
// instant; empty for none) with `events` in recorded order. The events from `firstNew`
// on are the ones being recorded: one dated before the arrival's date in the tenant's
// zone is refused. Refuses with ServiceError what cannot be computed.
Json computeRequestClock(const Json& tenant, const std::string& arrivalAt, const Json& events, std::size_t firstNew);

// The request fields that copy the state's dates, each with the state field it copies.
const std::vector<std::pair<const char*, const char*>>& copiedClockDates();

// Refuses a sent state, or a sent copy of one of its dates (argument name to value, null
// when not sent), that is not the computed one, naming the first field that differs:
// "clock state does not match the recorded events: <field> is <computed>, not <sent>".
void requireComputedClock(const Json& computed, const Json& sentState, const Json& sentDates);

}  // namespace ledgrove::svc
