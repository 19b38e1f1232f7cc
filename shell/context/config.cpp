/*
 * Defines the one configuration record the shell is compiled with. The identifier and the update
 * endpoint come from build macros, and compilation stops if either is undefined; the other values
 * are literals here.
 */
#include "config.h"

#ifndef LEDGROVE_IDENTIFIER
#error "LEDGROVE_IDENTIFIER must be set by the build"
#endif
#ifndef LEDGROVE_UPDATE_ENDPOINT
#error "LEDGROVE_UPDATE_ENDPOINT must be set by the build"
#endif

namespace ledgrove::context {

// Both macros must expand to string literals, quotes included. The window entry leaves out
// createAtStart and dragDropEnabled, which therefore keep their default of true. Designated
// initialisers must follow the order in which the header declares the fields.
const ShellConfig kShellConfig{
    .productName = "Ledgrove",
    .version = "0.0.0",
    .identifier = LEDGROVE_IDENTIFIER,
    .windows = {WindowConfig{
        .label = "main",
        .url = "index.html",
        .title = "Ledgrove",
        .width = 1280,
        .height = 800,
        .minWidth = 1024,
        .minHeight = 640,
    }},
    .contentSecurityPolicy = {},
    .devUrl = "http://127.0.0.1:1420",
    .frontendDist = "../web/dist",
    .bundleIcons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.png", "icons/icon.ico"},
    .updater =
        {
            .endpoint = LEDGROVE_UPDATE_ENDPOINT,
            .pubkey = "",
            .windowsInstallMode = "passive",
            .note = "Releases are published per ring; no build starts a check on its own.",
        },
    .package =
        {
            .name = "Ledgrove",
            .version = "0.0.0",
            .packageName = "ledgrove-shell",
            .authors = "Ledgrove",
            .description = "Native desktop shell of the Ledgrove records-request desk",
        },
};

}  // namespace ledgrove::context
