#pragma once
#include "ops/registry.h"

namespace ledgrove::svc {
// The request page's writes: the versioned clock write (recordClockEvent), the legal
// hold with its copy onto the request's files, and status moves through the request
// status machine.
void registerRequestPageHandlers(OperationRegistry& registry);
}  // namespace ledgrove::svc
