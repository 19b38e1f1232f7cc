#pragma once
// The agency's people: invitations (an account with a temporary password, mailed) and
// the membership switches an administrator flips (status, e-mail, morning digest).
#include "ops/call.h"

namespace ledgrove::svc {

// The roles an invitation may give: every role but the auditor's.
const std::vector<std::string>& assignableRoles();

Json inviteUser(Call& call);
Json setMembership(Call& call);

}  // namespace ledgrove::svc
