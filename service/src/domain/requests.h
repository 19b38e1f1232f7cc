#pragma once
#include "ops/registry.h"

namespace ledgrove::svc {
// Request intake and numbering.
void registerRequestHandlers(OperationRegistry& registry);
}  // namespace ledgrove::svc
