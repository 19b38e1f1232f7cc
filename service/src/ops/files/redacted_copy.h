#pragma once
// A blacked-out copy becomes its original's releasable stand-in only once its bytes are
// stored: told of every stored file, this pairs a registered copy with its original.
#include <string>

#include "ops/call.h"
#include "ops/deps.h"

namespace ledgrove::svc {

// What became of a stored file as a redacted copy.
enum class CopyArrival { NotACopy, Paired, Superseded };

// Called after a record file's bytes were stored (and checked). A registered copy whose
// stored bytes match its recorded hash is paired: the copy becomes `redacted`, its
// original `locked_internal` naming it. A copy that lost the race to another one, or
// whose original is no longer waiting, is discarded so it can never be released.
CopyArrival redactedCopyStored(const Deps& deps, const std::string& tenant, const std::string& fileId);

// The decisions on a blacked-out copy that was paired with its original (the copy names
// it, and it names the copy). Reopened for re-review, the copy is kept (`redacted`, its
// original locked again) or discarded (its original back to review, decided afresh). A
// finished copy that no release holds yet is discarded by a records officer alone, which
// sends its original back to be blacked out again. Throws the refusal.
Json decideBlackedOutCopy(Call& call, const Json& copy, const std::string& to);

// Keeps the copy that stands for a reopened original: the copy `redacted` again (its
// stored bytes checked), the original `locked_internal`.
Json keepBlackedOutCopy(Call& call, const Json& original, const Json& copy);

// Inside a transaction: a copy that will never stand for its original is discarded, with
// its audit entry.
void discardBlackedOutCopy(const Call& call, const Json& copy, const std::string& why);

}  // namespace ledgrove::svc
