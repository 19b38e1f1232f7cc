#include "app_context.h"

namespace ledgrove::context {

// Provided by the generated asset table of the product's front end.
extern const AssetTable kEmbeddedAssets;

AppContext generateContext() {
  return AppContext{
      .config = &kShellConfig,
      .capability = &kMainWindowCapability,
      .assets = kEmbeddedAssets,
      .defaultIcon = &defaultWindowIcon(),
  };
}

}  // namespace ledgrove::context
