#pragma once
// A blacked-out copy becomes its original's releasable stand-in only once its bytes are
// stored: told of every stored file, this pairs a registered copy with its original.
#include <string>

#include "ops/deps.h"

namespace ledgrove::svc {

// What became of a stored file as a redacted copy.
enum class CopyArrival { NotACopy, Paired, Superseded };

// Called after a record file's bytes were stored (and checked). A registered copy whose
// stored bytes match its recorded hash is paired: the copy becomes `redacted`, its
// original `locked_internal` naming it. A copy that lost the race to another one, or
// whose original is no longer waiting, is discarded so it can never be released.
CopyArrival redactedCopyStored(const Deps& deps, const std::string& tenant, const std::string& fileId);

}  // namespace ledgrove::svc
