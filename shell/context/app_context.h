// Everything the shell is built from: the configuration record, the main window's
// capability, the embedded front end and the default window icon. Built once, before
// the event loop, and read-only afterwards.
#pragma once

#include "asset_table.h"
#include "capability.h"
#include "config.h"
#include "icon.h"

namespace ledgrove::context {

struct AppContext {
  const ShellConfig* config;
  const Capability* capability;
  AssetTable assets;
  const WindowIcon* defaultIcon;  // null means the build has none; the tray then fails
};

// The product's context, over the embedded front end.
AppContext generateContext();

}  // namespace ledgrove::context
