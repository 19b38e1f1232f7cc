#pragma once
// Signed-in computers: one registers itself for the sign-in it runs under; an
// administrator renames one or signs it out, which ends every sign-in made on it. A
// computer keeps a random device key of its own (the desk stores it in the browser) and
// hands it in at each sign-in, so one computer stays one device whoever signs in on it;
// only the key's SHA-256 is kept (table device_keys), with the users seen on it.
#include "ops/call.h"
#include "store/sqlite.h"

namespace ledgrove::svc {

void migrateDeviceKeys(ConnectionPool& pool);

Json registerDevice(Call& call);
Json renameDevice(Call& call);
Json revokeDevice(Call& call);

}  // namespace ledgrove::svc
