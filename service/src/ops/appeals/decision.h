#pragma once
// The decision of an appeal and what an overturn sets off, shared by the staff writes
// (updateAppeal, requeueOnAppeal) and the outside reviewer's link, so that every way of
// deciding applies the same rules. Rights are the caller's to check before calling.
#include <string>

#include "ops/call.h"

namespace ledgrove::svc {

struct AppealDecision {
  std::string kind;
  std::string reason;
  std::string determinedAt;
};

// Reopens one file of an overturned appeal's request for re-review (the requeueOnAppeal rule); throws the refusal.
Json requeueFileOnAppeal(const Call& call, const Json& appeal, const std::string& fileId);
// Records a decision as the staff page's steps do together: the appeal-determined clock event (dates computed by the
// service), the Appeal row determined with `appeal.determined`, and for an overturn every eligible file reopened.
// One transaction. Refuses a decided appeal or bad values. Returns the updated Appeal row.
Json decideAppeal(const Call& call, const std::string& appealId, const AppealDecision& decision);

// Once a decision is recorded, its letter: the appeal-determination letter mailed to the
// requester (who filed the appeal), signed by `signature`. An appeal filed by someone other
// than the requester has no address on record: the letter is kept undelivered for a records
// officer to send. Answers the letter's id, state and detail (mailPackLetter).
Json mailAppealDecision(Call& call, const std::string& appealId, const std::string& signature);

// The checks both ways of deciding share.
// Refuses an appeal that is not waiting for a decision (a missing status reads as received).
void requireUndecided(const Json& appeal);
// The decision with its reason trimmed; refuses a kind that is not affirmed, reversed or
// partial, a blank reason, or a date that is not a real "YYYY-MM-DD" day.
AppealDecision checkedDecision(const AppealDecision& decision);
// Whether a file of the appeal's request is one an overturn reopens: decided in a state
// that releases or keeps it, and not already reopened by this appeal.
bool reopensOnOverturn(const Json& file, const std::string& appealId);
bool overturns(const std::string& kind);  // reversed or partial

}  // namespace ledgrove::svc
