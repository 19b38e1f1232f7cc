#pragma once
// The demo agency's sample requests, one at each stage of the desk's road, made through
// the operations staff use, so every date on them is the service's own reckoning.
#include <filesystem>

#include "identity/store.h"
#include "store/model_store.h"

namespace ledgrove::svc {

// Files them for the demo agency's staff (its records officer, clerk and responder) with
// arrivals counted back from now. Throws ServiceError when an operation refuses.
void seedDemoRequests(const std::filesystem::path& dataRoot, ConnectionPool& pool, ModelStore& store, IdentityStore& ids);

}  // namespace ledgrove::svc
