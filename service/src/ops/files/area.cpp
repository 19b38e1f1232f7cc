// The files area: custody records, their upload and download addresses, and the
// discard step of a failed upload.
#include "ops/areas.h"
#include "ops/files/handlers.h"

namespace ledgrove::svc {

Area filesArea() {
  return {"files",
          {
              {"createFileNode", anySignedIn(), {}, createFileNode},
              {"getFileUploadUrl", anySignedIn(), {}, getFileUploadUrl},
              {"getFileRenderUrl", anySignedIn(), {}, getFileRenderUrl},
              {"transitionFileNode", anySignedIn(), {}, transitionFileNode},
          }};
}

}  // namespace ledgrove::svc
