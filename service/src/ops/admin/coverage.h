#pragma once
// Away coverage: one person's reminders and digest sent to a designee for a date range.
#include "ops/call.h"

namespace ledgrove::svc {

// A rule between two different members of the agency, ending no earlier than it starts.
Json createCoverageRule(Call& call);

}  // namespace ledgrove::svc
