#pragma once
#include "domain/desk_events.h"
#include "ops/registry.h"

namespace ledgrove::svc {
// A department's share of a request moving through the work-order machine.
void registerWorkOrderHandlers(OperationRegistry& registry, DeskEvents& desk);
}  // namespace ledgrove::svc
