#pragma once
#include "ops/registry.h"
#include "storage/object_store.h"

namespace ledgrove::svc {
// Record files: custody records, their upload and download addresses, and the
// discard step of a failed upload.
void registerFileHandlers(OperationRegistry& registry, ObjectStorage& storage);
}  // namespace ledgrove::svc
