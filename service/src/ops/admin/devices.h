#pragma once
// Signed-in computers: one registers itself for the sign-in it runs under; an
// administrator renames one or signs it out, which ends every sign-in made on it.
#include "ops/call.h"

namespace ledgrove::svc {

Json registerDevice(Call& call);
Json renameDevice(Call& call);
Json revokeDevice(Call& call);

}  // namespace ledgrove::svc
